#pragma once
// The link options (--driver, --device, --sim, --tty-device, --d2xx-library,
// --com-pattern, --trace) declared on a program's CLI11 parser, so vornctl and
// both windows read them the same way. Header-only: the link library itself
// needs no command-line parser, only the programs do.

#include <CLI/CLI.hpp>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <utility>

#include "link/link_options.h"

namespace vorn {

// Adds the link options to `app`; parsing fills `out`. Options given twice
// keep the last value, except --sim (its knobs add up) and --tty-device
// (one device each).
inline void addLinkOptions(CLI::App& app, LinkOptions& out) {
    const auto last = CLI::MultiOptionPolicy::TakeLast;
    app.add_option("--driver", out.driver, "how adapters are reached")->multi_option_policy(last);
    app.add_option("--device", out.device, "the adapter's serial text")->multi_option_policy(last);
    app.add_option_function<std::vector<std::string>>(
           "--sim",
           [&out](const std::vector<std::string>& knobs) {
               for (const auto& k : knobs) out.simKnobs += (out.simKnobs.empty() ? "" : ",") + k;
           },
           "knobs of the simulated board")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->allow_extra_args(false);
    app.add_option("--tty-device", out.ttyDevices,
                   "add a serial device path to the tty driver's list")
        ->allow_extra_args(false);
    app.add_option("--d2xx-library", out.d2xxLibrary, "the vendor's D2XX library to load")
        ->multi_option_policy(last);
    app.add_option("--com-pattern", out.comPattern, "device path of COM port n")
        ->multi_option_policy(last)
        ->check(
            [](const std::string& value) -> std::string {
                if (std::count(value.begin(), value.end(), '%') != 1 ||
                    value.find("%d") == std::string::npos)
                    return "needs exactly one %d, as in /dev/ttyUSB%d";
                return {};
            },
            "PATTERN");
    app.add_option("--trace", out.traceFile, "append every byte to and from the board to FILE")
        ->multi_option_policy(last);
}

// A parse error of CLI11 in the programs' own words ("--timeout needs a
// value"). `needs` words what a value-taking option lacks, per option; the
// default is "a value".
inline std::string usageErrorText(const CLI::ParseError& e,
                                  const std::map<std::string, std::string>& needs = {}) {
    const std::string what = e.what();
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&e)) {
        if (auto at = what.find(" was given a disallowed flag override"); at != std::string::npos) {
            const std::string name = what.substr(0, at);
            return (name.rfind('-', 0) == 0 ? ""
                    : name.size() == 1      ? "-"
                                            : "--") +
                   name + " takes no value";
        }
        const std::string name = what.substr(0, what.find(": "));
        const auto it = needs.find(name);
        return name + " needs " + (it == needs.end() ? "a value" : it->second);
    }
    if (dynamic_cast<const CLI::ValidationError*>(&e)) {
        // "--com-pattern: needs exactly one %d..."
        if (auto colon = what.find(": "); colon != std::string::npos)
            return what.substr(0, colon) + " " + what.substr(colon + 2);
    }
    return what;
}

// A window's command line: the link options, -h/--help and what `addOwn`
// declares. What is not ours (-platform offscreen...) stays in argv for Qt, in
// its order. Answers an error text in the programs' words (`needs` as for
// usageErrorText), empty when all was well.
inline std::string takeWindowOptions(int& argc, char** argv, const char* program, LinkOptions& link,
                                     bool& help, const std::function<void(CLI::App&)>& addOwn,
                                     const std::map<std::string, std::string>& needs = {}) {
    CLI::App app{"", argc > 0 ? argv[0] : program};
    app.allow_extras();
    app.set_help_flag();
    addLinkOptions(app, link);
    app.add_flag("-h,--help", help, "this text");
    addOwn(app);
    for (auto* o : app.get_options()) o->disable_flag_override();
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return usageErrorText(e, needs);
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

}  // namespace vorn
