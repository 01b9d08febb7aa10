#include "remote/bulk_transfer.h"


#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "link/host.h"
#include "link/longword_file.h"
#include "link/vorn_com.h"

namespace vorn::remote {

namespace {

// A pass (eachPass) runs once every this many rows of Read All and Send All.
constexpr int32_t rowsPerPump = 100;
constexpr uint32_t pauseAfterQueryMs = 5;
constexpr uint32_t pauseAfterWriteEnableMs = 20;

void progress(const TransferHooks& h, int v) {
    if (h.progress) h.progress(v);
}

void log(const TransferHooks& h, const std::string& line) {
    if (h.log) h.log(line);
}

// Words of the upload between two calls of betweenRows: about 16 ms.
constexpr size_t wordsPerCheck = 16;

// The pause after a query. With betweenRows set, betweenRows runs inside it
// and the thread sleeps only for the rest, so the row takes exactly as long
// as without it (unless betweenRows itself takes longer).
bool pauseAfterQuery(const TransferHooks& h, int32_t row) {
    Host& clock = host();
    if (!h.betweenRows) {
        clock.sleepMs(pauseAfterQueryMs);
        return false;
    }
    const uint64_t start = clock.nowUs();
    const bool stop = h.betweenRows(row);
    clock.sleepUntilUs(start + uint64_t(pauseAfterQueryMs) * 1000);
    return stop;
}

bool stopAfterRow(const TransferHooks& h, int32_t row) {
    return h.betweenRows && h.betweenRows(row);
}

// Thrown out of the upload's progress callback to end the word loop.
struct UploadStopped {
    size_t word;
};

// One pass at every hundredth row; answers false when the
// link was closed meanwhile.
bool pumpAtRow(Link& link, const TransferHooks& h, int32_t row) {
    if (row % rowsPerPump != 0) return true;
    if (h.eachPass) h.eachPass();
    return link.connected;
}

// setParamAck with its optional write-enable line: the same bytes in the same
// order ("wen=1", the pause, then the set line with its purge and reply).
void sendRow(Link& link, int32_t number, int32_t value, bool wen, std::string& reply,
             int32_t& late) {
    if (wen && link.connected) {
        link.sendLine("wen=1");
        // Passes as in the link's own wait: a close requested meanwhile is seen.
        host().waitMs(pauseAfterWriteEnableMs);
    }
    link.setParamAckFor(number, value, false, reply, &late);
}

void countLate(const TransferHooks& h, int32_t late) {
    if (late > 0 && h.lateReplies) h.lateReplies(late);
}

std::string nameOf(const TransferHooks& h, const char* fallback) {
    return h.name.empty() ? std::string(fallback) : h.name;
}

bool linkLost(const TransferHooks& h) { return h.linkLost && h.linkLost(); }

void logStopped(const TransferHooks& h, const std::string& transfer, const ParamTable& table,
                int32_t row) {
    log(h, "##### Warning: " + transfer + " stopped at parameter " + table.cell(colNumber, row) +
               ": the USB link is gone.");
}

// The user finds a row by its parameter, not by its place in the grid.
int32_t integerCell(const ParamTable& table, int32_t col, int32_t row,
                    const std::string& transfer) {
    const std::string& text = table.cell(col, row);
    if (auto v = parseDecimal(text)) return *v;
    const std::string at = col == colNumber
                               ? "a row whose parameter number"
                               : "parameter " + table.cell(colNumber, row) + ": its value";
    throw ConvertError(transfer + " stopped at " + at + " '" + text +
                       "' is not a valid integer value; the rows before it were sent");
}

// A table cut to one or two columns has no value cells: reading would have
// nowhere to put a value, and sending would have nothing to send.
bool lacksValueColumn(const ParamTable& table, const TransferHooks& h, const std::string& transfer,
                      const char* outcome) {
    if (table.hasColumn(colValue)) return false;
    log(h, noValueColumnText(transfer, table.colCount(), outcome));
    return true;
}

}  // namespace

std::string noValueColumnText(const std::string& transfer, int32_t colCount,
                              const std::string& outcome) {
    return "##### Warning: " + transfer + ": the table has " + std::to_string(colCount) +
           (colCount == 1 ? " column" : " columns") + " and no value column (column " +
           std::to_string(colValue + 1) + "); " + outcome + ".";
}

TransferEnd readAllParams(Link& link, const ParamTable& table, const TransferHooks& hooks) {
    const std::string name = nameOf(hooks, "Read All Params");
    if (lacksValueColumn(table, hooks, name, "nothing was read")) return TransferEnd::NoValueColumn;
    const FineSleeps fine;
    for (int32_t r = 1; r < table.rowCount(); ++r) {
        if (table.isTitleRow(r)) continue;
        std::string reply;
        int32_t late = 0;
        link.queryParamFor(table.cellInt(colNumber, r), reply, &late);
        countLate(hooks, late);
        if (hooks.rowRead) hooks.rowRead(r, reply);
        const int32_t value = link.replyInt(reply);
        if (value < 0 && linkLost(hooks)) {
            logStopped(hooks, name, table, r);
            return TransferEnd::LinkLost;
        }
        progress(hooks, r);
        if (hooks.setValue)
            hooks.setValue(r, value < 0 ? std::string(errorValueText) : std::to_string(value));
        const bool stop = pauseAfterQuery(hooks, r);
        if (!pumpAtRow(link, hooks, r) || (stop && !link.connected)) return TransferEnd::LinkClosed;
        if (stop) return TransferEnd::Stopped;
    }
    return TransferEnd::Completed;
}

TransferEnd sendAllParams(Link& link, const ParamTable& table, const TransferHooks& hooks) {
    return sendParams(link, table, hooks, {});
}

TransferEnd sendParams(Link& link, const ParamTable& table, const TransferHooks& hooks,
                       const std::function<bool(int32_t row)>& only) {
    const std::string name = nameOf(hooks, "Send All Params");
    if (lacksValueColumn(table, hooks, name, "nothing was sent")) return TransferEnd::NoValueColumn;
    const FineSleeps fine;
    for (int32_t r = 1; r < table.rowCount(); ++r) {
        if (table.isTitleRow(r)) continue;
        if (only && !only(r)) continue;
        const int32_t number = integerCell(table, colNumber, r, name);
        const int32_t value = integerCell(table, colValue, r, name);
        const bool wen = hooks.writeEnable && hooks.writeEnable();
        // A link closed under the pause after "wen=1" sends nothing; the row
        // shows the time-out mark like one the board did not answer.
        std::string reply = timeoutReply;
        int32_t late = 0;
        sendRow(link, number, value, wen, reply, late);
        countLate(hooks, late);
        if (reply == timeoutReply && linkLost(hooks)) {
            logStopped(hooks, name, table, r);
            return TransferEnd::LinkLost;
        }
        log(hooks, reply);
        if (hooks.rowSent) hooks.rowSent(r, reply);
        progress(hooks, r);
        if (!pumpAtRow(link, hooks, r)) return TransferEnd::LinkClosed;
        if (stopAfterRow(hooks, r)) return link.connected ? TransferEnd::Stopped : TransferEnd::LinkClosed;
    }
    return TransferEnd::Completed;
}

// ---- scan-core upload -----------------------------------------------------------

size_t readDatFile(Link& link, const std::string& fileName) { return readLongwordFile(link, fileName); }

int32_t coreRegister(const std::string& coreNumberText) {
    const auto core = parseDecimal(coreNumberText);
    if (!core) throw ConvertError("'" + coreNumberText + "' is not a valid integer value");
    return vorn::coreRegisterFor(*core);
}

TransferEnd upstreamCore(Link& link, int32_t reg, size_t count, const TransferHooks& hooks,
                         std::string* setLineReply) {
    count = std::min(count, link.longwordBuffer.size());
    LongwordStream sent;
    try {
        sent = streamLongwordBuffer(link, reg, count, [&](size_t i) {
            progress(hooks, int(i));
            if (i > 0 && i % wordsPerCheck == 0 && stopAfterRow(hooks, int32_t(i)))
                throw UploadStopped{i};
        });
    } catch (const UploadStopped& stopped) {
        log(hooks, "### Upload stopped by the user after " + std::to_string(stopped.word) +
                       " of " + std::to_string(count) +
                       " words; the board drops the unfinished core when no more words come.");
        return TransferEnd::Stopped;
    }
    if (setLineReply) *setLineReply = sent.setLineReply;
    if (sent.complete) return TransferEnd::Completed;
    log(hooks, "##### Error: Upload stopped at word " + std::to_string(sent.wordsSent) + " of " +
                   std::to_string(count) + ": the USB link refused the byte.");
    return TransferEnd::WriteFailed;
}

}  // namespace vorn::remote
