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

#include "link/ftdi/ftdi_chip.h"

namespace vorn {

// ---- link state --------------------------------------------------------------
extern std::unique_ptr<tftdichip> linkChip;
extern bool connected;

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
extern const std::array<const char*, 10> errorNames;  // entry 7 is unused
extern int32_t errorCount;
extern uint8_t lastError;

// ---- file buffers ------------------------------------------------------------
using TFileBuffer = std::vector<uint8_t>;
using TFileBuffer4 = std::vector<uint32_t>;
extern TFileBuffer byteBuffer;
extern TFileBuffer4 longwordBuffer;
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
void setFraming(Framing f);
Framing framing();

inline constexpr const char* timeoutReply = "-9999";

// ---- COM ports ---------------------------------------------------------------
std::string comPortName(uint32_t port);
// The device path of COM port n on this system (from the pattern, default
// /dev/ttyUSB%d).
std::string comPortPath(int32_t port);
void setComPortPattern(const std::string& pattern);
// 0 when the port's device opens for writing and can be locked exclusively,
// else the system's error code.
int32_t probeComPort(int32_t port);

// ---- the line protocol -------------------------------------------------------
void waitMs(uint32_t ms);
bool sendByte(uint8_t b);
void sendLine(const std::string& text);
void transact(const std::string& text, uint32_t timeoutMs, std::string& reply);
void readReply(uint32_t timeoutMs, std::string& reply);
void queryParam(int32_t n, std::string& reply);
int32_t replyInt(const std::string& reply);
double replyFloat(const std::string& reply);
int32_t queryInt(int32_t n);
void setParam(int32_t n, int32_t v, bool bang, bool wen);
void setParamAck(int32_t n, int32_t v, bool wen, std::string& reply);

// The value text replyInt and replyFloat convert, by the framing in force.
std::string replyValueText(const std::string& reply);
// Decimal conversions as the replies need them ("." as decimal point whatever
// the locale); raise ConvertError naming the text.
int32_t textToInt(const std::string& text);
double textToFloat(const std::string& text);

// ---- device discovery and connection ---------------------------------------
struct DeviceEntry {
    std::string serial;
    std::string description;
};
constexpr size_t deviceTableSize = 16;
extern uint32_t deviceCount;
extern pftdiDeviceList deviceInfoList;
extern std::array<DeviceEntry, deviceTableSize> deviceTable;

void createDeviceList(std::string& message);
void connectDevice(int32_t index, std::string& message);
// Closes (if open) and destroys the chip object; releases the device list.
void releaseLink();

// True when the link is open and its adapter went away (the driver says the
// device is gone). Asks the chip once; changes nothing.
bool linkDeviceGone();
// The driver's words for its last error (why the adapter went away), or empty.
std::string linkErrorText();

}  // namespace vorn
