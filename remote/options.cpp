#include "remote/options.h"

#include <CLI/CLI.hpp>

#include <utility>

#include "link/link_options_cli.h"
#include "sim/sim_driver.h"

namespace vorn::remote {

std::string takeProgramOptions(int& argc, char** argv, ProgramOptions& out) {
    CLI::App app{"", argc > 0 ? argv[0] : "vorn_remote"};
    // What is not ours (-platform offscreen...) is left for Qt, in its order.
    app.allow_extras();
    app.set_help_flag();
    vorn::addLinkOptions(app, out.link);
    app.add_flag("-h,--help", out.help, "this text");
    app.add_flag("--connect", out.connect, "connect at start");
    app.add_option("--screenshot", out.screenshot, "save a picture of the window")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    for (auto* o : app.get_options()) o->disable_flag_override();
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return vorn::usageErrorText(e, {{"--screenshot", "a file name"}});
    }
    // The kept words are argv's own strings, so their pointers stay valid.
    int w = 1;
    for (const std::string& word : app.remaining())
        for (int r = w; r < argc; ++r)
            if (word == argv[r]) {
                std::swap(argv[w++], argv[r]);
                break;
            }
    argc = w;
    argv[w] = nullptr;
    return {};
}

std::string programHelp() {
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
