#include "finalize/options.h"

#include <CLI/CLI.hpp>

#include <utility>

#include "link/link_options_cli.h"
#include "sim/sim_driver.h"

namespace vorn::finalize {

std::string takeProgramOptions(int& argc, char** argv, ProgramOptions& out) {
    CLI::App app{"", argc > 0 ? argv[0] : "vorn_finalize"};
    // What is not ours (-platform offscreen...) is left for Qt, in its order.
    app.allow_extras();
    app.set_help_flag();
    vorn::addLinkOptions(app, out.link);
    const auto last = CLI::MultiOptionPolicy::TakeLast;
    app.add_flag("-h,--help", out.help, "this text");
    app.add_flag("--prompt-firmware", out.promptFirmware, "answers end with \">\"");
    app.add_option("--screenshot", out.screenshot, "save a picture of the window")
        ->multi_option_policy(last);
    app.add_option("--production-folder", out.productionFolder, "the production files' folder")
        ->multi_option_policy(last)
        ->check([](const std::string& dir) { return dir.empty() ? "needs a folder" : ""; });
    for (auto* o : app.get_options()) o->disable_flag_override();
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return vorn::usageErrorText(
            e, {{"--production-folder", "a folder"}, {"--screenshot", "a file name"}});
    }
    const std::vector<std::string> rest = app.remaining();
    // The kept words are argv's own strings, so their pointers stay valid.
    int w = 1;
    for (const std::string& word : rest)
        for (int r = w; r < argc; ++r)
            if (word == argv[r]) {
                std::swap(argv[w++], argv[r]);
                break;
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
