// info, fpga-update, test-port, finalize: the finalizer's board jobs. The
// readout's cutting rules, the scan-core names and the version format are the
// finalizer's own (readout_rules); the order of the exchanges follows its
// readBoardInfo, BtnFPGAprogClick, ComboBox1Change and BtnFinalizeClick.
#include <cstdio>

#include "board_io.h"
#include "commands.h"
#include "finalizer_jobs.h"
#include "json_text.h"
#include "link/vorn_com.h"
#include "link/wire_trace.h"
#include "readout_rules.h"

namespace vorn::cli {

namespace {

// Below this the finalizer warns that some functions may not work.
constexpr double currentFirmware = 3.56;
// The finalizer's console reader gives up after ten minutes in all.
constexpr const char* printedLinesTimeout = "600000";

std::string text(const QString& s) {
    return s.toLatin1().toStdString();
}

std::string query(Session& s, int32_t n) {
    std::string reply;
    queryParam(n, reply);
    if (reply == timeoutReply) {
        if (linkLost()) {
            const std::string why = linkLostReason();
            throw CliError(ExitDevice,
                           "the adapter went away" + (why.empty() ? "" : " (" + why + ")"));
        }
        throw CliError(ExitTimeout, "no reply to \"" + std::to_string(n) + "?\" within 500 ms");
    }
    return reply;
}

int32_t timeoutOption(const ParsedArgs& a) {
    const int32_t ms = parseNumber(a.value("--timeout", printedLinesTimeout), "--timeout");
    if (ms <= 0) throw CliError(ExitUsage, "--timeout needs a number of milliseconds above 0");
    return ms;
}

}  // namespace

BoardInfo readBoardInfo(Session& s, const std::string& when) {
    requireReady(s);
    return s.step("readout " + when, [&] {
        BoardInfo info;
        const std::string fw = query(s, 254);
        try {
            info.firmware = replyFloat(fw);
        } catch (const ConvertError&) {
            throw CliError(ExitBoard,
                           "the firmware reply \"" + visibleBytes(fw) + "\" holds no version");
        }
        info.firmwareText = text(finalize::cutReply(finalize::replyText(fw), QLatin1Char(',')));
        const std::string fpga = query(s, 3);
        info.fpga = text(finalize::cutReply(finalize::replyText(fpga), QLatin1Char('[')));
        info.fpgaBlank = finalize::fpgaTextNeedsUpdate(QString::fromLatin1(info.fpga.c_str()));
        // A board without FPGA configuration has no scan core to ask for.
        if (!info.fpgaBlank) {
            const std::string core = query(s, 1240);
            try {
                info.scanCore = replyInt(core);
            } catch (const ConvertError&) {
                throw CliError(ExitBoard, "the scan-core reply \"" + visibleBytes(core) +
                                              "\" holds no number");
            }
        }
        s.note(info.summary());
        return info;
    });
}

std::string BoardInfo::firmwareVersion() const {
    return text(finalize::formatVersion(firmware));
}

std::string BoardInfo::scanCoreName() const {
    return scanCore >= 0 && scanCore < int(finalize::scanCoreNames.size())
               ? finalize::scanCoreNames[size_t(scanCore)]
               : "";
}

std::string BoardInfo::summary() const {
    return "firmware " + firmwareVersion() + " \"" + firmwareText + "\", FPGA " + fpga +
           (scanCore >= 0 ? ", scan core " + std::to_string(scanCore) : "");
}

RunRecord::Fields BoardInfo::fields() const {
    RunRecord::Fields f = {
        {"firmware", firmwareVersion()}, {"firmwareText", firmwareText}, {"fpga", fpga}};
    if (scanCore >= 0) {
        f.push_back({"scanCore", std::to_string(scanCore)});
        f.push_back({"scanCoreName", scanCoreName()});
    }
    return f;
}

void BoardInfo::warn() const {
    if (firmware < currentFirmware)
        std::fprintf(
            stderr,
            "vornctl: warning: firmware %s is older than 3.56; some functions may not work\n",
            firmwareVersion().c_str());
    if (fpgaBlank)
        std::fputs("vornctl: warning: the FPGA holds no configuration; update the FPGA first\n",
                   stderr);
}

void runPrintedCommand(Session& s, const std::string& command, int32_t timeoutMs) {
    s.step("send \"" + command + "\"", [&] {
        sendLine(command);
        const LinesResult r =
            readBoardLines([](const std::string& l) { printLine(latin1ToUtf8(l)); },
                           uint32_t(timeoutMs), 0, [] { return Session::cancelled(); });
        s.note(std::to_string(r.lines) + (r.lines == 1 ? " line" : " lines"));
        if (r.end == WaitEnd::Done) return;
        if (r.end == WaitEnd::Cancelled) throw CliError(ExitCancelled, "interrupted");
        if (r.end == WaitEnd::LinkLost || linkLost()) {
            const std::string why = linkLostReason();
            throw CliError(ExitDevice,
                           "the adapter went away" + (why.empty() ? "" : " (" + why + ")"));
        }
        throw CliError(ExitTimeout, "the board's answer to \"" + command +
                                        "\" did not end with a line beginning with \"#\" within " +
                                        std::to_string(timeoutMs) + " ms");
    });
}

int runInfo(Session& s, const ParsedArgs& a) {
    s.openAdapter();
    if (a.has("--reload")) runPrintedCommand(s, "RLD", timeoutOption(a));
    const BoardInfo info = readBoardInfo(s, "");
    s.record().setVersionsBefore(info.fields());
    if (a.has("--json")) {
        std::string out = "{";
        const auto f = info.fields();
        for (size_t i = 0; i < f.size(); ++i) {
            const bool number = f[i].first == "scanCore";
            out += std::string(i ? "," : "") + jsonLatin1(f[i].first) + ":" +
                   (number ? f[i].second : jsonLatin1(f[i].second));
        }
        out += ",\"fpgaConfigured\":" + std::string(info.fpgaBlank ? "false" : "true") + "}";
        printLine(out);
    } else {
        for (const auto& [name, value] : info.fields())
            printLine(name + "\t" + latin1ToUtf8(value));
    }
    info.warn();
    return ExitOk;
}

int runFpgaUpdate(Session& s, const ParsedArgs& a) {
    const int32_t timeoutMs = timeoutOption(a);
    s.openAdapter();
    const BoardInfo before = readBoardInfo(s, "before");
    s.record().setVersionsBefore(before.fields());
    runPrintedCommand(s, "UPD 2=1!", timeoutMs);
    const BoardInfo after = readBoardInfo(s, "after");
    s.record().setVersionsAfter(after.fields());
    std::fprintf(stderr, "vornctl: FPGA %s -> %s\n", before.fpga.c_str(), after.fpga.c_str());
    if (after.fpgaBlank)
        throw CliError(ExitBoard, "the FPGA still holds no configuration (" + after.fpga + ")",
                       FlashErr);
    return ExitOk;
}

int runTestPort(Session& s, const ParsedArgs& a) {
    const int32_t port = parseNumber(a.positional[0], "test port");
    if (port < 0 || port > 7)
        throw CliError(ExitUsage, "the test port is 0 to 7, not " + a.positional[0]);
    s.openAdapter();
    s.step("test port " + std::to_string(port), [&] {
        setParam(65, port, false, false);
        if (linkLost()) throw CliError(ExitDevice, "the adapter went away");
    });
    return ExitOk;
}

int runFinalize(Session& s, const ParsedArgs& a) {
    const int32_t timeoutMs = timeoutOption(a);
    s.openAdapter();
    const BoardInfo before = readBoardInfo(s, "before");
    s.record().setVersionsBefore(before.fields());
    before.warn();
    // Factory defaults, then the reverb DSP's program.
    runPrintedCommand(s, "EPS=9!", timeoutMs);
    runPrintedCommand(s, "9960=10!", timeoutMs);
    const BoardInfo after = readBoardInfo(s, "after");
    s.record().setVersionsAfter(after.fields());
    return ExitOk;
}

}  // namespace vorn::cli
