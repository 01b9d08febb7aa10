#pragma once
// The `d2xx` driver: the vendor's D2XX shared library, loaded at run time
// by name (never linked at build time, never shipped with the programs).

#include <memory>

#include "link/drivers/driver.h"

namespace vorn {


// The library loaded when no path is given.
inline constexpr const char* defaultD2xxLibrary = "libftd2xx.so";

// Loads DriverOptions::d2xxLibrary (default libftd2xx.so) and binds its 23
// entry points. Throws std::runtime_error naming the library and the
// missing entry point, and how to give a path (--d2xx-library PATH).
std::unique_ptr<Driver> makeD2xxDriver(const DriverOptions& options);

}  // namespace vorn
