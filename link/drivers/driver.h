#pragma once
// The one explicit list of drivers behind the entry-point table.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "link/ftdi/driver.h"

namespace vorn {

struct DriverInfo {
    const char* name;
    const char* description;
    std::function<std::unique_ptr<Driver>(const DriverOptions&)> create;
};

// The drivers of the link library itself (the Linux serial devices, the
// vendor library), in the order `--help` lists them. A program adds its own
// (the simulated board) to make the one list it offers.
std::vector<DriverInfo> linkDrivers();
const char* defaultDriverName();

}  // namespace vorn
