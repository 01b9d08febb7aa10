#pragma once
// The one explicit list of drivers behind the entry-point table.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "link/ftdi/driver.h"

namespace vorn {

struct LinkOptions;

struct DriverInfo {
    const char* name;
    const char* description;
    std::function<std::unique_ptr<Driver>(const LinkOptions&)> create;
};

// Every driver this build knows, in the order `--help` lists them.
const std::vector<DriverInfo>& driverList();
const char* defaultDriverName();

}  // namespace vorn
