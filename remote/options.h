#pragma once
// The tester's command line: the link options (link/link_options.h) plus
// --connect, --screenshot and --help.

#include <string>

#include "link/link_options.h"

namespace vorn::remote {

struct ProgramOptions {
    vorn::LinkOptions link;
    // Run Connect once the window is shown, with the adapter the device
    // dialog would preselect, without showing it.
    bool connect = false;
    // Save a picture of the window once shown (and connected), then quit.
    std::string screenshot;
    bool help = false;
};

// Takes the options out of argv; what remains is left for Qt. Answers an
// error text, empty when all was well.
std::string takeProgramOptions(int& argc, char** argv, ProgramOptions& out);

std::string programHelp();

}  // namespace vorn::remote
