#pragma once
// The `tty` driver: FTDI adapters as the Linux kernel shows them (ttyUSB*,
// ttyACM*), plus serial device paths named on the command line (a
// pseudo-terminal, an adapter sysfs does not show). Fills the same entry
// point table as the vendor's library, so the chip wrapper runs unchanged.
//
// An open device is held with an exclusive advisory lock (flock), so a
// second open from this or another program fails as the vendor's driver
// refuses it; the COM-port probe takes the same lock.

#include <memory>
#include <string>

#include "link/drivers/driver.h"

namespace vorn {


struct TtyRoots {
    std::string sysRoot = "/sys";  // where sysfs is mounted
    std::string devDir = "/dev";   // where the kernel's device files are
};

// The driver over the real system. Throws std::runtime_error for a
// malformed --tty-device entry.
std::unique_ptr<Driver> makeTtyDriver(const DriverOptions& options);
// The same over another sysfs root and device folder (tests build fake ones).
std::unique_ptr<Driver> makeTtyDriverAt(const DriverOptions& options, const TtyRoots& roots);

}  // namespace vorn
