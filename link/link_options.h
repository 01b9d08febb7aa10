#pragma once
// Program options that choose and set up the link, shared by vornctl and both
// windows: --driver, --device, --sim, --tty-device, --d2xx-library,
// --com-pattern, --trace. Programs read them with addLinkOptions
// (link/link_options_cli.h).

#include <string>
#include <vector>

#include "link/drivers/driver.h"

namespace vorn {

class Link;

// The driver's own settings (knobs, device paths, library) come first, so a
// driver is handed them alone.
struct LinkOptions : DriverOptions {
    std::string driver;                   // empty: the platform's default
    std::string device;                   // serial text to choose; empty: the first adapter
    std::string comPattern = "/dev/ttyUSB%d";
    std::string traceFile;                // wire trace appended here; empty: none
};

// Lines for a program's --help, naming `drivers`.
std::string linkOptionsHelp(const std::vector<DriverInfo>& drivers);

// Opens the wire trace when one is asked for, creates the chosen one of
// `drivers` and binds it on `link`, and sets its COM-port pattern.
// Answers an error text (unknown driver, bad knob...), empty on success.
std::string bindDriverFromOptions(Link& link, const LinkOptions& o,
                                  const std::vector<DriverInfo>& drivers = linkDrivers());

}  // namespace vorn
