#pragma once
// A driver: the entry points, called on the driver object itself, and what a
// driver adds beyond them. A chip is made with its driver and calls only that
// one, so two links with two drivers in one process never meet; one driver
// may serve several chips at once, from several threads, as the vendor's
// library serves several open handles. The drivers themselves and the list
// of them live in link/drivers/.

#include <string>
#include <vector>

#include "link/ftdi/entry_points.h"

namespace vorn {

// What a driver is made with: the few settings drivers read, apart from the
// program's option parser.
struct DriverOptions {
    std::string simKnobs;                 // KNOB=VALUE,... for the simulated board
    std::vector<std::string> ttyDevices;  // PATH[=SERIAL[:DESCRIPTION]]
    std::string d2xxLibrary;              // path or name of the vendor library
};

class Driver {
public:
    virtual ~Driver() = default;
    virtual const char* name() const = 0;

    // The 23 entry points, with the vendor library's signatures and status
    // values (link/ftdi/entry_points.h). Safe to call from several threads,
    // each on its own handle.
    virtual ftdi::FT_STATUS CreateDeviceInfoList(uint32_t* count) = 0;
    virtual ftdi::FT_STATUS GetDeviceInfoList(ftdiDeviceNode* list, uint32_t* count) = 0;
    virtual ftdi::FT_STATUS OpenEx(void* arg, uint32_t flags, ftdi::FT_HANDLE* handle) = 0;
    virtual ftdi::FT_STATUS Close(ftdi::FT_HANDLE h) = 0;
    virtual ftdi::FT_STATUS ResetDevice(ftdi::FT_HANDLE h) = 0;
    virtual ftdi::FT_STATUS CyclePort(ftdi::FT_HANDLE h) = 0;
    virtual ftdi::FT_STATUS SetLatencyTimer(ftdi::FT_HANDLE h, uint8_t ms) = 0;
    virtual ftdi::FT_STATUS SetBaudRate(ftdi::FT_HANDLE h, uint32_t rate) = 0;
    virtual ftdi::FT_STATUS SetDataCharacteristics(ftdi::FT_HANDLE h, uint8_t wordLength,
                                                   uint8_t stopBits, uint8_t parity) = 0;
    virtual ftdi::FT_STATUS SetFlowControl(ftdi::FT_HANDLE h, uint16_t mode, uint8_t xon,
                                           uint8_t xoff) = 0;
    virtual ftdi::FT_STATUS SetTimeouts(ftdi::FT_HANDLE h, uint32_t readMs, uint32_t writeMs) = 0;
    virtual ftdi::FT_STATUS GetDeviceInfo(ftdi::FT_HANDLE h, uint32_t* type, uint32_t* id,
                                          char* serial, char* description, void* reserved) = 0;
    virtual ftdi::FT_STATUS Read(ftdi::FT_HANDLE h, void* buffer, uint32_t count,
                                 uint32_t* got) = 0;
    virtual ftdi::FT_STATUS Write(ftdi::FT_HANDLE h, void* buffer, uint32_t count,
                                  uint32_t* written) = 0;
    virtual ftdi::FT_STATUS GetQueueStatus(ftdi::FT_HANDLE h, uint32_t* rxCount) = 0;
    virtual ftdi::FT_STATUS GetStatus(ftdi::FT_HANDLE h, uint32_t* rxCount, uint32_t* txCount,
                                      uint32_t* events) = 0;
    virtual ftdi::FT_STATUS Purge(ftdi::FT_HANDLE h, uint32_t mask) = 0;
    virtual ftdi::FT_STATUS SetEventNotification(ftdi::FT_HANDLE h, uint32_t mask, void* event) = 0;
    virtual ftdi::FT_STATUS GetModemStatus(ftdi::FT_HANDLE h, uint32_t* status) = 0;
    virtual ftdi::FT_STATUS SetDtr(ftdi::FT_HANDLE h) = 0;
    virtual ftdi::FT_STATUS ClrDtr(ftdi::FT_HANDLE h) = 0;
    virtual ftdi::FT_STATUS SetRts(ftdi::FT_HANDLE h) = 0;
    virtual ftdi::FT_STATUS ClrRts(ftdi::FT_HANDLE h) = 0;

    // What a driver adds beyond the vendor's entry points. All optional.

    // Blocks until a byte may have arrived on `h` or `timeoutMs` has passed,
    // without spinning. The default lets a millisecond pass on the host.
    virtual void waitForData(ftdi::FT_HANDLE h, uint32_t timeoutMs);

    // The reason for the last failure, in words a user can act on ("permission
    // denied on /dev/ttyUSB0: add your user to the dialout group"); empty when
    // the driver cannot tell.
    virtual std::string lastErrorText() const { return {}; }
    // True when the last failure was the device going away (unplugged).
    virtual bool lastErrorWasDeviceGone() const { return false; }
    // What the driver looked for when it lists no device, and why it might
    // have found none.
    virtual std::string searchDescription() const { return {}; }

    // The receive latency timer in force on the listed adapter with serial
    // text `serial`, in ms: how long a short reply may wait in the chip before
    // the PC sees it. -1 when the driver cannot tell.
    virtual int latencyMs(const std::string& serial) const {
        (void)serial;
        return -1;
    }
    // How a user brings that adapter's timer down to 1 ms.
    virtual std::string latencyFix(const std::string& serial) const {
        (void)serial;
        return {};
    }
    // The event character in force on that adapter, as the chip takes it:
    // the character in the low 8 bits, bit 8 set when it is on (then the
    // chip passes a reply on as soon as its last byte arrives, without
    // waiting for the timer). -1 when the driver cannot tell.
    virtual int eventChar(const std::string& serial) const {
        (void)serial;
        return -1;
    }
};

// Above this the timer shows in every exchange: Read All, one exchange a row,
// takes several times its line time at 16 ms.
constexpr int slowLatencyMs = 2;

// What a program's console says once after connecting through an adapter
// whose latency timer is above slowLatencyMs, with the fix; empty otherwise.
std::string slowLatencyNotice(const Driver* d, const std::string& serial);

}  // namespace vorn
