#include "finalize/options.h"
#include "sim/sim_driver.h"

#include <cstring>

namespace vorn::finalize {

std::string takeProgramOptions(int& argc, char** argv, ProgramOptions& out) {
    if (std::string err = vorn::takeLinkOptions(argc, argv, out.link); !err.empty()) return err;
    int w = 1;
    for (int r = 1; r < argc; ++r) {
        const std::string a = argv[r];
        if (a == "--help" || a == "-h") {
            out.help = true;
        } else if (a == "--prompt-firmware") {
            out.promptFirmware = true;
        } else if (a == "--screenshot") {
            if (r + 1 >= argc) return "--screenshot needs a file name";
            out.screenshot = argv[++r];
        } else if (a == "--production-folder") {
            if (r + 1 >= argc) return "--production-folder needs a folder";
            out.productionFolder = argv[++r];
        } else if (a.rfind("--production-folder=", 0) == 0) {
            out.productionFolder = a.substr(std::strlen("--production-folder="));
            if (out.productionFolder.empty()) return "--production-folder needs a folder";
        } else {
            argv[w++] = argv[r];
        }
    }
    argc = w;
    argv[w] = nullptr;
    return {};
}

std::string programHelp(const char* programName) {
    return std::string("Usage: ") + programName +
           " [options]\n"
           "The Vorn.5 Finalizer: connects to a Vorn board, reads its versions and runs the\n"
           "production steps.\n\n"
           "  --production-folder DIR  where avrdude, avrdude.conf, ding.wav and the production\n"
           "                           files are looked for (default: the folder chosen with\n"
           "                           File > Production folder..., else \"Vorn Finalizer\" in\n"
           "                           your documents)\n"
           "  --prompt-firmware        for board firmware that ends its answers with \">\"\n"
           "  --screenshot FILE.png    save a picture of the window once shown, then quit\n"
           "  --help                   this text\n\n" +
           vorn::linkOptionsHelp(vorn::programDrivers());
}

}  // namespace vorn::finalize
