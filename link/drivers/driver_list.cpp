// The one explicit list of drivers: no self-registering statics.
#include "driver.h"
#include "sim_driver.h"

namespace vorn {

const std::vector<DriverInfo>& driverList() {
    static const std::vector<DriverInfo> list = {
        {"sim", "the simulated board, in this process (no hardware needed)", makeSimDriver},
    };
    return list;
}

const char* defaultDriverName() { return "sim"; }

}  // namespace vorn
