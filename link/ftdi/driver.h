#pragma once
// A driver behind the entry-point table: the entry points and what a driver
// adds beyond them. The drivers themselves and the list of them live in
// link/drivers/.

#include <string>

#include "link/ftdi/entry_points.h"

namespace vorn {


// What a driver adds beyond the vendor's entry points. All optional.
class Driver {
public:
    virtual ~Driver() = default;
    virtual const char* name() const = 0;
    virtual const ftdi::EntryPoints& entryPoints() const = 0;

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
};

// Above this the timer shows in every exchange: Read All, one exchange a row,
// takes several times its line time at 16 ms.
constexpr int slowLatencyMs = 2;

// What a program's console says once after connecting through an adapter
// whose latency timer is above slowLatencyMs, with the fix; empty otherwise.
std::string slowLatencyNotice(const Driver* d, const std::string& serial);

}  // namespace vorn
