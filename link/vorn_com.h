#pragma once
// The board link: the one chip object, the line protocol spoken with the
// board's firmware, the error tally, the file buffers and the device table.
// Texts are 8-bit (Latin-1) byte strings, exactly as they cross the wire.

#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "link/board_reader.h"
#include "link/ftdi/driver.h"
#include "link/ftdi/ftdi_chip.h"

namespace vorn {

// ---- error tally -------------------------------------------------------------
enum ErrorCode : uint8_t {
    noErr = 0,
    SyncErr = 1,
    TxErr = 2,
    TimeOutErr = 3,
    FileErr = 4,
    ComErr = 5,
    FlashErr = 6,
    VersionErr = 8,
    CancelErr = 9,
};
inline constexpr std::array<const char*, 10> errorNames = {
    "noErr", "SyncErr", "TxErr", "TimeOutErr", "FileErr", "ComErr", "FlashErr", "", "VersionErr", "CancelErr"};  // entry 7 is unused

// ---- file buffers ------------------------------------------------------------
using TFileBuffer = std::vector<uint8_t>;
using TFileBuffer4 = std::vector<uint32_t>;
constexpr size_t longwordBufferWords = 16384;

// ---- number conversion -------------------------------------------------------
// Raised when a reply's value is not a number; the message names the text.
class ConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// ---- framing -----------------------------------------------------------------
// Line framing: replies end with CR, kept whole. Prompt framing: replies end
// with ">", control bytes dropped. A program uses one framing throughout.
enum class Framing { Line, Prompt };

inline constexpr const char* timeoutReply = "-9999";
// How long a query waits for its reply unless its caller says otherwise.
inline constexpr uint32_t defaultReplyMs = 500;

// The value text replyInt and replyFloat convert, by the framing in force.
std::string replyValueText(const std::string& reply, Framing framing);
// Decimal conversions as the replies need them ("." as decimal point whatever
// the locale); raise ConvertError naming the text.
int32_t textToInt(const std::string& text);
double textToFloat(const std::string& text);

std::string comPortName(uint32_t port);

// The parameter a line-framed `reply` is about: the decimal number it starts
// with (after line feeds or blanks left over from the line before) when "="
// follows it; -1 when it names none ("?? ...", "-9999").
int64_t replyParam(const std::string& reply);
// True when `reply` is the board's answer about parameter `n`.
inline bool replyNames(const std::string& reply, int32_t n) {
    return replyParam(reply) == n;
}

struct DeviceEntry {
    std::string serial;
    std::string description;
};
constexpr size_t deviceTableSize = 16;

class Driver;
class WireTrace;

// ---- the link ------------------------------------------------------------------
// The one link a program has to its board: the driver it reaches adapters
// through, the chip, the framing, the error tally, the file buffers and the
// device table, with the line protocol spoken over it. A program makes one
// and hands it to whatever talks to the board; tests make their own.
class Link {
public:
    Link();
    // A driver may serve several links at once (each opens its own adapter).
    explicit Link(std::shared_ptr<Driver> driver);
    ~Link();  // releases the link (close() and the device list)
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    // ---- the driver --------------------------------------------------------------
    // The driver adapters are reached through; nullptr until one is bound.
    Driver* driver() const { return m_driver.get(); }
    // Releases the link first: a chip never outlives its driver.
    void bindDriver(std::shared_ptr<Driver> driver);
    void unbindDriver() { bindDriver(nullptr); }
    // This link's own wire trace; nullptr: the program's (--trace).
    void setWireTrace(std::shared_ptr<WireTrace> trace);

    // ---- state ---------------------------------------------------------------------
    std::unique_ptr<tftdichip> linkChip;
    bool connected = false;
    int32_t errorCount = 0;
    uint8_t lastError = 0;
    // Empties the tally: the one place it starts afresh.
    void clearTally() {
        errorCount = 0;
        lastError = noErr;
    }
    // Writes the chip refused (or that found no chip), since the link was
    // made: what was meant for the board never left.
    int32_t failedWrites() const { return m_failedWrites; }
    // Adds one error of `code` to the tally.
    void recordError(uint8_t code) {
        ++errorCount;
        lastError = code;
    }
    TFileBuffer byteBuffer;
    TFileBuffer4 longwordBuffer;
    uint32_t deviceCount = 0;
    pftdiDeviceList deviceInfoList = nullptr;
    std::array<DeviceEntry, deviceTableSize> deviceTable;

    // Asked by every reply read while it waits, at least every 10 ms (the
    // stop request of the job that owns the link); true ends the read at
    // once, with no reply ("-9999"). None by default: a read waits its time.
    void setStopTest(StopTest stop) {
        m_stopForRead = stop ? std::function<StopTest()>([stop] { return stop; }) : nullptr;
    }
    // The same, for an owner whose requests count only when made while a read
    // waits (one it has seen already must not cut the next read short): each
    // reply read asks `forRead`, as it begins, for the test it then asks.
    void setReadStopTest(std::function<StopTest()> forRead) { m_stopForRead = std::move(forRead); }
    // The last reply read was ended by the stop test: its "-9999" is no
    // time-out, the board was not asked long enough to tell.
    bool lastReplyStopped() const { return m_replyStopped; }

    void setFraming(Framing f) { m_framing = f; }
    Framing framing() const { return m_framing; }

    // ---- COM ports -----------------------------------------------------------------
    // The device path of COM port n on this system (from the pattern, default
    // /dev/ttyUSB%d).
    std::string comPortPath(int32_t port) const;
    void setComPortPattern(const std::string& pattern) { m_comPattern = pattern; }
    const std::string& comPortPattern() const { return m_comPattern; }
    // 0 when the port's device opens for writing and can be locked exclusively,
    // else the system's error code.
    int32_t probeComPort(int32_t port) const;

    // ---- the line protocol ---------------------------------------------------------
    void waitMs(uint32_t ms);
    bool sendByte(uint8_t b);
    // False when the link is closed or the chip refused the line.
    bool sendLine(const std::string& text);
    void transact(const std::string& text, uint32_t timeoutMs, std::string& reply);
    void readReply(uint32_t timeoutMs, std::string& reply);
    void queryParam(int32_t n, std::string& reply, uint32_t replyMs = defaultReplyMs);
    int32_t replyInt(const std::string& reply) const;
    double replyFloat(const std::string& reply) const;
    std::string replyValueText(const std::string& reply) const { return vorn::replyValueText(reply, m_framing); }
    int32_t queryInt(int32_t n);
    void setParam(int32_t n, int32_t v, bool bang, bool wen);
    void setParamAck(int32_t n, int32_t v, bool wen, std::string& reply);
    // The same with the reply matched to the parameter: lines naming another
    // parameter (a late answer to an earlier line, or one the board printed
    // on its own) are read past, counted in `late`, until a line that names
    // n or none, or the end of the same time-out counted from the write;
    // "-9999" when none came in time. The bytes written are those of
    // queryParam and setParamAck. Prompt framing names no parameter: there
    // the first reply counts.
    void readReplyFor(int32_t n, uint32_t timeoutMs, std::string& reply, int32_t* late = nullptr);
    void queryParamFor(int32_t n, std::string& reply, int32_t* late = nullptr,
                       uint32_t replyMs = defaultReplyMs);
    void setParamAckFor(int32_t n, int32_t v, bool wen, std::string& reply,
                        int32_t* late = nullptr);

    // ---- device discovery and connection -----------------------------------------
    void createDeviceList(std::string& message);
    void connectDevice(int32_t index, std::string& message);

    // The one place the link is closed: closes the device when it is open (also
    // when its adapter went away) and clears `connected`. The chip and the device
    // list stay, so the same adapter can be connected again by its index.
    void close();
    // close(), then destroys the chip object and releases the device list.
    void release();

    // True when the link is open and its adapter went away (the driver says the
    // device is gone). Asks the chip once; changes nothing.
    bool gone() const;
    // The driver's words for its last error (why the adapter went away), or empty.
    std::string errorText() const;

private:
    // False (and counted in failedWrites) when not all bytes were taken.
    bool writeAll(const std::string& bytes);
    void purgeReceive();
    // The set line of setParamAck (after "wen=1" and its pause when asked);
    // false when the link is closed and nothing was written.
    bool writeSetAck(int32_t n, int32_t v, bool wen);

    std::shared_ptr<Driver> m_driver;
    std::shared_ptr<WireTrace> m_trace;
    int32_t m_failedWrites = 0;
    std::function<StopTest()> m_stopForRead;
    bool m_replyStopped = false;
    Framing m_framing = Framing::Line;
    std::string m_comPattern = "/dev/ttyUSB%d";
};

}  // namespace vorn
