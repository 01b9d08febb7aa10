// adapters, ready, send, query, set: one exchange with the board each.
#include <cstdio>

#include "cli/board_io.h"
#include "cli/commands.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "cli/latin1_text.h"
#include "link/drivers/driver.h"
#include "link/vorn_com.h"
#include "link/wire_trace.h"

namespace vorn::cli {

namespace {

// A reply that did not come: the adapter went away, or the board was silent.
[[noreturn]] void noReply(Link& link, const std::string& what) {
    // A lost adapter wins over a silent board: only when the link is still up does the caller's
    // `what` become the time-out message, so one call site can cover both endings.
    if (linkLost(link)) {
        const std::string why = linkLostReason(link);
        throw CliError(ExitDevice, "the adapter went away" + (why.empty() ? "" : " (" + why + ")"));
    }
    throw CliError(ExitTimeout, what);
}

// Wait loops poll this callback, so a Ctrl-C noticed by Session ends a ready wait or a line read
// early with WaitEnd::Cancelled instead of running out the time-out.
CancelTest cancelTest() {
    return [] { return Session::cancelled(); };
}

}  // namespace

// Returns the board's reply to the ready query, run as the step "ready wait". The shared
// readyPolicy is copied so that one caller's pauseAfterReady leaves it unchanged for the next
// caller.
std::string requireReady(Session& s, bool pauseAfterReady) {
    return s.step("ready wait", [&] {
        ReadyPolicy policy = readyPolicy;
        policy.pauseAfterReady = pauseAfterReady;
        const ReadyResult r = waitReady(s.link(), cancelTest(), policy);
        // The number of queries is noted even when the wait failed, so the record shows how many
        // tries were made before a time-out.
        s.note(std::to_string(r.queries) + (r.queries == 1 ? " query" : " queries"));
        switch (r.end) {
            case WaitEnd::Done:
                return r.reply;
            case WaitEnd::Cancelled:
                throw CliError(ExitCancelled, "interrupted");
            case WaitEnd::LinkLost:
                // noReply never returns, so this case cannot fall through into TimedOut.
                noReply(s.link(), "");
            case WaitEnd::TimedOut:
                break;
        }
        // Reached only after a TimedOut end. For example, 12 unanswered queries give: the board
        // did not answer "253?" (12 tries).
        throw CliError(ExitTimeout, "the board did not answer \"253?\" (" +
                                        std::to_string(r.queries) + " tries)");
    });
}

namespace {
// The adapter's latency timer in force: what every short reply waits.
int latencyOf(const Driver* d, const std::string& serial) {
    return d ? d->latencyMs(serial) : -1;
}
// The adapter's event character: -1 unknown, else the character with bit 8 on.
int eventCharOf(const Driver* d, const std::string& serial) {
    return d ? d->eventChar(serial) : -1;
}
// Bit 8 marks the character as enabled. 0x10D gives "0x0d", 0x00D gives "off", and -1 gives
// "unknown".
std::string eventCharText(int value) {
    if (value < 0) return "unknown";
    if (!(value & 0x100)) return "off";
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02x", unsigned(value & 0xFF));
    return hex;
}
// Same three cases for JSON: unknown is null, off is false, and on is the character's number
// (0x10D gives 13).
QJsonValue eventCharJson(int value) {
    if (value < 0) return QJsonValue();
    return (value & 0x100) ? QJsonValue(value & 0xFF) : QJsonValue(false);
}
}  // namespace

// Listing fills deviceTable and deviceCount. A null linkChip afterwards means the driver could not
// list at all, which is a different error from finding no adapters.
int runAdapters(Session& s, const ParsedArgs& a) {
    const bool json = a.has("--json");
    std::string message;
    s.step("list adapters", [&] {
        s.link().createDeviceList(message);
        s.note(std::to_string(s.link().deviceCount) + " found");
    });
    if (!s.link().linkChip) {
        Driver* d = s.link().driver();
        const std::string why = d ? d->lastErrorText() : std::string();
        throw CliError(ExitNoAdapter,
                       "cannot list adapters" + (why.empty() ? "" : " (" + why + ")"));
    }
    if (json) {
        // Serials and descriptions are raw bytes; reading them as Latin-1 maps each byte to one
        // character, so no byte is dropped from the JSON.
        auto latin1 = [](const std::string& s) { return QString::fromLatin1(s.data(), qsizetype(s.size())); };
        QJsonArray adapters;
        // The latency and the event character are asked of the driver per serial; without a driver
        // both come out as null.
        for (uint32_t i = 0; i < s.link().deviceCount; ++i) {
            const int ms = latencyOf(s.link().driver(), s.link().deviceTable[i].serial);
            adapters.append(QJsonObject{
                {QStringLiteral("index"), int(i)},
                {QStringLiteral("serial"), latin1(s.link().deviceTable[i].serial)},
                {QStringLiteral("description"), latin1(s.link().deviceTable[i].description)},
                {QStringLiteral("latency_ms"), ms < 0 ? QJsonValue() : QJsonValue(ms)},
                {QStringLiteral("event_char"),
                 eventCharJson(eventCharOf(s.link().driver(), s.link().deviceTable[i].serial))}});
        }
        const QJsonObject out{
            {QStringLiteral("driver"), latin1(s.link().driver() ? s.link().driver()->name() : "")},
            {QStringLiteral("adapters"), adapters}};
        // Compact output keeps the whole listing on one line, so a script can read it as one
        // record.
        printLine(QJsonDocument(out).toJson(QJsonDocument::Compact).toStdString());
    } else {
        // One tab-separated line per adapter: index, serial, description, latency, event
        // character.
        for (uint32_t i = 0; i < s.link().deviceCount; ++i) {
            const int ms = latencyOf(s.link().driver(), s.link().deviceTable[i].serial);
            printLine(std::to_string(i) + "\t" + latin1ToUtf8(s.link().deviceTable[i].serial) + "\t" +
                      latin1ToUtf8(s.link().deviceTable[i].description) + "\tlatency " +
                      (ms < 0 ? std::string("unknown") : std::to_string(ms) + " ms") +
                      "\tevent char " + eventCharText(eventCharOf(s.link().driver(), s.link().deviceTable[i].serial)));
        }
    }
    // The listing is printed before this check, so a script still gets an empty list (or a JSON
    // object with an empty array) before the ExitNoAdapter error.
    if (s.link().deviceCount == 0) {
        Driver* d = s.link().driver();
        const std::string looked = d ? d->searchDescription() : std::string();
        throw CliError(ExitNoAdapter, "no adapter found" + (looked.empty() ? "" : ": " + looked));
    }
    return ExitOk;
}

int runReady(Session& s, const ParsedArgs&) {
    s.openAdapter();
    // visibleBytes is used so that control bytes in the reply show up in the output.
    printLine(visibleBytes(requireReady(s)));
    return ExitOk;
}

int runSend(Session& s, const ParsedArgs& a) {
    const std::string text = a.positional[0];
    // TEXT is sent as a single line, so bytes below 32 and DEL are refused; bytes of 128 and above
    // pass through.
    for (unsigned char c : text)
        if (c < 32 || c == 127)
            throw CliError(ExitUsage,
                           "TEXT holds a control character; send one command line a run");
    // Defaults are 10000 ms, and 0 lines for no limit. All checks run before openAdapter, so a
    // usage error never touches the board.
    const int32_t timeoutMs = parseNumber(a.value("--timeout", "10000"), "--timeout");
    const int32_t lines = parseNumber(a.value("--lines", "0"), "--lines");
    if (timeoutMs <= 0)
        throw CliError(ExitUsage, "--timeout needs a number of milliseconds above 0");
    if (lines < 0) throw CliError(ExitUsage, "--lines needs a number of lines, 0 for no limit");

    s.openAdapter();
    s.step("send \"" + text + "\"", [&] {
        s.link().sendLine(text);
        // Each line is printed as it arrives, converted from Latin-1 to UTF-8, so output appears
        // even when the read later times out.
        const LinesResult r =
            readBoardLines(s.link(), [](const std::string& l) { printLine(latin1ToUtf8(l)); },
                           uint32_t(timeoutMs), lines, cancelTest());
        s.note(std::to_string(r.lines) + (r.lines == 1 ? " line" : " lines"));
        switch (r.end) {
            case WaitEnd::Done:
                return;
            case WaitEnd::Cancelled:
                throw CliError(ExitCancelled, "interrupted");
            case WaitEnd::LinkLost:
                noReply(s.link(), "");
            case WaitEnd::TimedOut:
                break;
        }
        // When a line count was asked for and no "#" line came, the count is reported, for example
        // "the board sent 2 of 5 lines within 10000 ms". Otherwise the message names the
        // terminator this framing waits for.
        throw CliError(
            ExitTimeout,
            lines > 0 && !r.hashLine
                ? "the board sent " + std::to_string(r.lines) + " of " + std::to_string(lines) +
                      " lines within " + std::to_string(timeoutMs) + " ms"
                : std::string(s.link().framing() == Framing::Prompt ? "no \">\" prompt"
                                                           : "no line beginning with \"#\"") +
                      " came within " + std::to_string(timeoutMs) + " ms");
    });
    return ExitOk;
}

int runQuery(Session& s, const ParsedArgs& a) {
    const int32_t n = parseNumber(a.positional[0], "parameter number");
    s.openAdapter();
    s.step("query " + std::to_string(n), [&] {
        std::string reply;
        // queryParam reports silence by leaving timeoutReply in `reply`; it does not throw.
        s.link().queryParam(n, reply);
        s.note(visibleBytes(reply));
        if (reply == timeoutReply) {
            // "-9999" stands for a board that stayed silent, not for an
            // adapter that is gone: that is only the error.
            if (!a.has("--value") && !linkLost(s.link())) printLine(reply);
            noReply(s.link(), "no reply to \"" + std::to_string(n) + "?\" within 500 ms");
        }
        if (!a.has("--value")) {
            printLine(visibleBytes(reply));
            return;
        }
        try {
            // --value prints only the number. A reply that replyInt cannot convert becomes
            // ExitBoard, not a time-out.
            printLine(std::to_string(s.link().replyInt(reply)));
        } catch (const ConvertError&) {
            throw CliError(ExitBoard, "the reply \"" + visibleBytes(reply) + "\" holds no number");
        }
    });
    return ExitOk;
}

int runSet(Session& s, const ParsedArgs& a) {
    const int32_t n = parseNumber(a.positional[0], "parameter number");
    const int32_t v = parseNumber(a.positional[1], "value");
    const bool ack = a.has("--ack"), wen = a.has("--wen");
    s.openAdapter();
    s.step("set " + std::to_string(n) + "=" + std::to_string(v), [&] {
        // Without --ack the write is fire-and-forget: only a lost adapter can turn it into an
        // error.
        if (!ack) {
            s.link().setParam(n, v, false, wen);
            // setParam does not say whether the write went out; an adapter that
            // went away shows in its status.
            if (linkLost(s.link())) noReply(s.link(), "");
            return;
        }
        // Preset so that a setParamAck which leaves `reply` untouched reads as silence.
        std::string reply = timeoutReply;
        s.link().setParamAck(n, v, wen, reply);
        s.note(visibleBytes(reply));
        // The reply is printed unless it is the silence marker with the adapter gone. In that case
        // only the ExitDevice error is reported.
        if (reply != timeoutReply || !linkLost(s.link())) printLine(visibleBytes(reply));
        if (reply == timeoutReply)
            noReply(s.link(), "no reply to \"" + std::to_string(n) + "=" + std::to_string(v) +
                    "!\" within 200 ms");
    });
    return ExitOk;
}

}  // namespace vorn::cli
