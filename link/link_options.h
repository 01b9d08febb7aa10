#pragma once
// Program options that choose and set up the link, shared by vornctl and both
// windows: --driver, --device, --sim, --tty-device, --d2xx-library,
// --com-pattern, --trace.

#include <string>
#include <vector>

namespace vorn {

class Link;

struct LinkOptions {
    std::string driver;                   // empty: the platform's default
    std::string device;                   // serial text to choose; empty: the first adapter
    std::string simKnobs;                 // KNOB=VALUE,... for the simulated board
    std::vector<std::string> ttyDevices;  // PATH[=SERIAL[:DESCRIPTION]]
    std::string d2xxLibrary;              // path or name of the vendor library
    std::string comPattern = "/dev/ttyUSB%d";
    std::string traceFile;                // wire trace appended here; empty: none
};

// Takes the link options out of argv (argc and argv are compacted so the
// program sees only what remains). Answers an error text, empty when all was
// well.
std::string takeLinkOptions(int& argc, char** argv, LinkOptions& out);

// Lines for a program's --help.
std::string linkOptionsHelp();

// Opens the wire trace when one is asked for, creates and binds the chosen
// driver on `link`, and sets its COM-port pattern.
// Answers an error text (unknown driver, bad knob...), empty on success.
std::string bindDriverFromOptions(Link& link, const LinkOptions& o);

}  // namespace vorn
