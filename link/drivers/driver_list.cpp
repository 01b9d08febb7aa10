// The one explicit list of drivers: no self-registering statics.
#include "link/drivers/d2xx_driver.h"
#include "link/drivers/driver.h"
#include "link/drivers/tty_driver.h"

namespace vorn {

std::vector<DriverInfo> linkDrivers() {
    return {
        {"tty", "FTDI adapters through the Linux kernel's serial driver (/dev/ttyUSB*)", makeTtyDriver},
        {"d2xx", "the vendor's D2XX library, loaded at run time (see --d2xx-library)", makeD2xxDriver},
    };
}

const char* defaultDriverName() { return "tty"; }

}  // namespace vorn
