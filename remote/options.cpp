/*
 * Parses the tester's command line and builds its help text. takeProgramOptions hands the shared
 * window-option parser a callback that adds --connect and --screenshot to its CLI11 app, so both
 * land in the same ProgramOptions as the link options. programHelp puts the tester's own lines
 * ahead of the link options' help.
 */
#include "remote/options.h"

#include <CLI/CLI.hpp>

#include "link/link_options_cli.h"
#include "sim/sim_driver.h"

namespace vorn::remote {

std::string takeProgramOptions(int& argc, char** argv, ProgramOptions& out) {
    return vorn::takeWindowOptions(argc, argv, "vorn_remote", out.link, out.help,
                                   [&out](CLI::App& app) {
                                       app.add_flag("--connect", out.connect, "connect at start");
                                       // Given more than once, --screenshot keeps the last file
                                       // name instead of failing the parse.
                                       app.add_option("--screenshot", out.screenshot,
                                                      "save a picture of the window")
                                           ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
                                   },
                                   {{"--screenshot", "a file name"}});
}

std::string programHelp() {
    // The link help is built from programDrivers, the same driver list main binds with, so it
    // names the drivers the program accepts.
    return "usage: vorn_remote [LINK OPTIONS] [--connect] [--screenshot FILE.png]\n"
           "\n"
           "Vorn Parameter Tester: edit the numbered parameters of a Vorn board through its\n"
           "panel page and its parameter table (CSV file, default vorn5_organ.csv beside\n"
           "the program).\n"
           "\n"
           "  --connect                connect at start to the adapter the device dialog\n"
           "                           would preselect (see --device), without the dialog\n"
           "  --screenshot FILE.png    save a picture of the window once shown (and\n"
           "                           connected), then quit\n"
           "  --help                   this text\n"
           "\n" +
           vorn::linkOptionsHelp(vorn::programDrivers());
}

}  // namespace vorn::remote
