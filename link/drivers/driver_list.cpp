// The one explicit list of drivers: no self-registering statics.
#include "link/drivers/d2xx_driver.h"
#include "link/drivers/driver.h"
#include "link/drivers/sim_driver.h"
#include "link/drivers/tty_driver.h"

namespace vorn {

const std::vector<DriverInfo>& driverList() {
    static const std::vector<DriverInfo> list = {
        {"tty", "FTDI adapters through the Linux kernel's serial driver (/dev/ttyUSB*)", makeTtyDriver},
        {"d2xx", "the vendor's D2XX library, loaded at run time (see --d2xx-library)", makeD2xxDriver},
        {"sim", "the simulated board, in this process (no hardware needed)", makeSimDriver},
    };
    return list;
}

const char* defaultDriverName() { return "tty"; }

}  // namespace vorn
