#pragma once
// Finding FTDI adapters among the system's serial devices, from sysfs.
// The sysfs root and the device folder are parameters so tests can build a
// fake tree in a temporary folder.

#include <cstdint>
#include <string>
#include <vector>

namespace vorn::tty {

constexpr uint16_t ftdiVendorId = 0x0403;

struct TtyDevice {
    std::string path;         // device file to open (/dev/ttyUSB0, or a named path)
    std::string name;         // kernel name (ttyUSB0); empty for a named path outside sysfs
    std::string serial;       // serial text offered to OpenEx
    std::string description;  // product description
    uint32_t id = 0;          // vendor id << 16 | product id; 0 when not a USB adapter
    uint32_t type = 3;        // the driver's device type number
    uint32_t locid = 0;       // USB bus number << 16 | device number
    std::string latencyAttr;  // sysfs latency_timer of the adapter, empty when none
    std::string eventCharAttr;  // sysfs event_char of the adapter (write-only), empty when none
};

// The driver's device type for an FTDI product id. 0x6014 (single-channel
// high-speed) and 0x6015 (the X series) get the numbers the vendor's driver
// gives them, 8 and 9; the wrapper counts both as unknown.
uint32_t deviceTypeFromProduct(uint16_t productId);

// Every ttyUSB*/ttyACM* under <sysRoot>/class/tty whose USB device has the
// FTDI vendor id, in the order of the kernel's names (prefix, then number).
std::vector<TtyDevice> listFtdiAdapters(const std::string& sysRoot, const std::string& devDir);

// "PATH[=SERIAL[:DESCRIPTION]]": the serial text defaults to PATH's file
// name, the description to "Serial device PATH". When PATH resolves to a
// serial device sysfs knows, its USB ids and latency attribute are taken
// from there. Answers false (with `error`) for an empty path.
bool parseNamedDevice(const std::string& named, const std::string& sysRoot, TtyDevice& out,
                      std::string& error);

// The latency timer an adapter's sysfs attribute holds, in ms; -1 when it
// cannot be read.
int readLatencyMs(const std::string& attr);
// Writes `ms` to the attribute; answers 0 or the errno of the failure.
int writeLatencyMs(const std::string& attr, int ms);

// The event character the board's replies end with, as the event_char
// attribute takes it: CR in the low 8 bits, bit 8 switching it on.
constexpr int eventCharCr = 0x100 | '\r';
// Writes `value` to an adapter's event_char attribute; answers 0 or the errno
// of the failure (EACCES where the program does not run as root).
int writeEventChar(const std::string& attr, int value);

// Why no adapter might have been found, as far as sysfs tells: missing
// sysfs, an FTDI adapter without a serial device (kernel module not
// loaded), serial adapters of other vendors. Empty when nothing stands out.
std::string diagnoseEmptyList(const std::string& sysRoot);

}  // namespace vorn::tty
