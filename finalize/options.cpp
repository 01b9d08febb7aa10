/*
 * Reads the finalizer's own command-line options on top of the shared window and link options, and
 * builds the help text that lists them. takeProgramOptions hands takeWindowOptions a callback that
 * adds the finalizer's flags and options to the CLI11 app, writing straight into the caller's
 * ProgramOptions.
 */
#include "finalize/options.h"

#include <CLI/CLI.hpp>

#include "link/link_options_cli.h"
#include "sim/sim_driver.h"

namespace vorn::finalize {

std::string takeProgramOptions(int& argc, char** argv, ProgramOptions& out) {
    return vorn::takeWindowOptions(
        argc, argv, "vorn_finalize", out.link, out.help,
        [&out](CLI::App& app) {
            // When an option is given more than once, the last value counts: --screenshot a.png
            // --screenshot b.png keeps b.png.
            const auto last = CLI::MultiOptionPolicy::TakeLast;
            app.add_flag("--prompt-firmware", out.promptFirmware, "answers end with \">\"");
            app.add_flag("--station", out.station, "several boards at once");
            app.add_option("--screenshot", out.screenshot, "save a picture of the window")
                ->multi_option_policy(last);
            // A CLI11 check passes on an empty answer, so an empty --production-folder is refused
            // with "needs a folder"; any other text is taken as given.
            app.add_option("--production-folder", out.productionFolder,
                           "the production files' folder")
                ->multi_option_policy(last)
                ->check([](const std::string& dir) { return dir.empty() ? "needs a folder" : ""; });
        },
        {{"--production-folder", "a folder"}, {"--screenshot", "a file name"}});
}

std::string programHelp(const char* programName) {
    // The link options' help, for the drivers this program has, follows the finalizer's own lines.
    return std::string("Usage: ") + programName +
           " [options]\n"
           "The Vorn.5 Finalizer: connects to a Vorn board, reads its versions and runs the\n"
           "production steps.\n\n"
           "  --production-folder DIR  where avrdude, avrdude.conf, ding.wav and the production\n"
           "                           files are looked for (default: the folder chosen with\n"
           "                           File > Production folder..., else \"Vorn Finalizer\" in\n"
           "                           your documents)\n"
           "  --prompt-firmware        for board firmware that ends its answers with \">\"\n"
           "  --station                the station: every adapter plugged in gets a slot, and a\n"
           "                           job runs on all ticked boards at once\n"
           "  --screenshot FILE.png    save a picture of the window once shown, then quit\n"
           "  --help                   this text\n\n" +
           vorn::linkOptionsHelp(vorn::programDrivers());
}

}  // namespace vorn::finalize
