#include "bulk_transfer.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "link/host.h"
#include "link/vorn_com.h"

namespace vorn::remote {

namespace {

// Window messages run once every this many rows of Read All and Send All.
constexpr int32_t rowsPerPump = 100;
constexpr uint32_t pauseAfterQueryMs = 5;
constexpr uint32_t pauseBeforeWordMs = 1;
constexpr uint32_t pauseAfterWriteEnableMs = 20;


void progress(const TransferHooks& h, int v) {
    if (h.progress) h.progress(v);
}

void log(const TransferHooks& h, const std::string& line) {
    if (h.log) h.log(line);
}

// Runs the window's messages at every hundredth row; answers false when the
// link was closed meanwhile.
bool pumpAtRow(const TransferHooks& h, int32_t row) {
    if (row % rowsPerPump != 0) return true;
    if (h.pumpMessages) h.pumpMessages();
    return vorn::connected;
}

// The pause after "wen=1": window messages run as in the link's own wait,
// but the thread sleeps between them instead of spinning a core for 20 ms.
void pauseWithMessages(uint32_t ms, const TransferHooks& h) {
    Host& clock = host();
    const uint32_t start = clock.tickMs();
    while (ticksSince(start, clock.tickMs()) < ms) {
        if (h.pumpMessages) h.pumpMessages();
        if (ticksSince(start, clock.tickMs()) < ms) clock.sleepMs(1);
    }
}

// setParamAck with its optional write-enable line: the same bytes in the same
// order ("wen=1", the pause, then the set line with its purge and reply).
void sendRow(int32_t number, int32_t value, bool wen, std::string& reply, const TransferHooks& h) {
    if (wen && vorn::connected) {
        sendLine("wen=1");
        pauseWithMessages(pauseAfterWriteEnableMs, h);
    }
    setParamAck(number, value, false, reply);
}

bool linkLost(const TransferHooks& h) { return h.linkLost && h.linkLost(); }

void logStopped(const TransferHooks& h, const char* transfer, const ParamTable& table, int32_t row) {
    log(h, std::string("##### Warning: ") + transfer + " stopped at parameter " +
               table.cell(colNumber, row) + ": the USB link is gone.");
}

int32_t integerCell(const ParamTable& table, int32_t col, int32_t row) {
    const std::string& text = table.cell(col, row);
    if (auto v = parseDecimal(text)) return *v;
    throw ConvertError("Send All Params stopped at row " + std::to_string(row) + ": '" + text +
                       "' is not a valid integer value");
}

}  // namespace

TransferEnd readAllParams(const ParamTable& table, const TransferHooks& hooks) {
    const FineSleeps fine;
    for (int32_t r = 1; r < table.rowCount(); ++r) {
        if (table.isTitleRow(r)) continue;
        const int32_t value = queryInt(table.cellInt(colNumber, r));
        if (value < 0 && linkLost(hooks)) {
            logStopped(hooks, "Read All Params", table, r);
            return TransferEnd::LinkLost;
        }
        progress(hooks, r);
        if (hooks.setValue)
            hooks.setValue(r, value < 0 ? std::string(errorValueText) : std::to_string(value));
        host().sleepMs(pauseAfterQueryMs);
        if (!pumpAtRow(hooks, r)) return TransferEnd::LinkClosed;
    }
    return TransferEnd::Completed;
}

TransferEnd sendAllParams(const ParamTable& table, const TransferHooks& hooks) {
    const FineSleeps fine;
    for (int32_t r = 1; r < table.rowCount(); ++r) {
        if (table.isTitleRow(r)) continue;
        const int32_t number = integerCell(table, colNumber, r);
        const int32_t value = integerCell(table, colValue, r);
        const bool wen = hooks.writeEnable && hooks.writeEnable();
        // A link closed under the pause after "wen=1" sends nothing; the row
        // shows the time-out mark like one the board did not answer.
        std::string reply = timeoutReply;
        sendRow(number, value, wen, reply, hooks);
        if (reply == timeoutReply && linkLost(hooks)) {
            logStopped(hooks, "Send All Params", table, r);
            return TransferEnd::LinkLost;
        }
        log(hooks, reply);
        progress(hooks, r);
        if (!pumpAtRow(hooks, r)) return TransferEnd::LinkClosed;
    }
    return TransferEnd::Completed;
}

// ---- scan-core upload -----------------------------------------------------------

size_t readDatFile(const std::string& fileName) {
    struct Closer {
        void operator()(FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<FILE, Closer> file(std::fopen(fileName.c_str(), "rb"));
    if (!file) throw DatFileError("Cannot open file \"" + fileName + "\": " + std::strerror(errno));

    // The whole file is checked against the buffer before a byte goes into it:
    // a file too large is refused, not cut, so no partial core reaches a board.
    constexpr size_t limitBytes = longwordBufferWords * 4;
    struct stat st {};
    if (fstat(fileno(file.get()), &st) == 0 && S_ISREG(st.st_mode) &&
        size_t(st.st_size) / 4 > longwordBufferWords) {
        throw DatFileError(
            "The file \"" + fileName + "\" holds " + std::to_string(size_t(st.st_size) / 4) +
            " words; a scan core holds at most " + std::to_string(longwordBufferWords) +
            " words (" + std::to_string(limitBytes) + " bytes). Nothing was sent.");
    }
    // Read one word beyond the limit, for a file that grew or has no size.
    std::vector<uint8_t> bytes(limitBytes + 4);
    size_t got = 0;
    while (got < bytes.size()) {
        const size_t n = std::fread(bytes.data() + got, 1, bytes.size() - got, file.get());
        if (n == 0) break;
        got += n;
    }
    if (std::ferror(file.get()))
        throw DatFileError("Cannot read file \"" + fileName + "\": " + std::strerror(errno));
    if (got / 4 > longwordBufferWords) {
        throw DatFileError(
            "The file \"" + fileName + "\" holds more than " + std::to_string(longwordBufferWords) +
            " words; a scan core holds at most " + std::to_string(longwordBufferWords) +
            " words (" + std::to_string(limitBytes) + " bytes). Nothing was sent.");
    }

    const size_t count = got / 4;
    longwordBuffer.assign(longwordBufferWords, 0);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* b = bytes.data() + 4 * i;
        longwordBuffer[i] =
            uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    }
    return count;
}

int32_t coreRegister(const std::string& coreNumberText) {
    const auto core = parseDecimal(coreNumberText);
    if (!core) throw ConvertError("'" + coreNumberText + "' is not a valid integer value");
    const int64_t reg = int64_t(coreRegisterFirst) + *core;
    if (reg < coreRegisterFirst || reg > coreRegisterLast) {
        throw std::out_of_range(
            "Core number " + std::to_string(*core) + " would address parameter " +
            std::to_string(reg) + "; scan cores go to the registers " +
            std::to_string(coreRegisterFirst) + " to " + std::to_string(coreRegisterLast) +
            " (core numbers 0 to " + std::to_string(coreRegisterLast - coreRegisterFirst) +
            "). Nothing was sent.");
    }
    return int32_t(reg);
}

TransferEnd upstreamCore(int32_t reg, size_t count, const TransferHooks& hooks,
                         std::string* setLineReply) {
    const FineSleeps fine;
    if (count > longwordBuffer.size()) count = longwordBuffer.size();
    std::string reply = timeoutReply;
    setParamAck(reg, int32_t(count), false, reply);
    if (setLineReply) *setLineReply = reply;
    for (size_t i = 0; i < count; ++i) {
        host().sleepMs(pauseBeforeWordMs);
        progress(hooks, int(i));
        const uint32_t word = longwordBuffer[i];
        for (int shift = 0; shift < 32; shift += 8) {
            if (!sendByte(uint8_t(word >> shift))) {
                log(hooks, "##### Error: Upload stopped at word " + std::to_string(i) + " of " +
                               std::to_string(count) + ": the USB link refused the byte.");
                return TransferEnd::WriteFailed;
            }
        }
    }
    return TransferEnd::Completed;
}

}  // namespace vorn::remote
