#pragma once
// The finalizer's command line: the link options (link/link_options.h) plus
// --production-folder, --prompt-firmware and --help.

#include <string>

#include "link/link_options.h"

namespace vorn::finalize {

struct ProgramOptions {
    vorn::LinkOptions link;
    std::string productionFolder;  // empty: the program's own folder
    // Board firmware that ends its answers with ">" instead of a carriage
    // return.
    bool promptFirmware = false;
    bool help = false;
    // The station: one slot per adapter, jobs on several boards at once.
    bool station = false;
    // Save a picture of the window once shown, then quit (empty: run as usual).
    std::string screenshot;
};

// Takes the options out of argv; what remains is left for Qt. Answers an
// error text, empty when all was well.
std::string takeProgramOptions(int& argc, char** argv, ProgramOptions& out);

std::string programHelp(const char* programName);

}  // namespace vorn::finalize
