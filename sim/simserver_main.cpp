// vorn_simserver: one simulated board on a pseudo-terminal.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "pty_server.h"
#include "sim_knobs.h"

namespace {

volatile sig_atomic_t g_stop = 0;

void onSignal(int) {
    g_stop = 1;
}

const char* const usage =
    "Usage: vorn_simserver [--sim KNOB=VALUE,...] [--link PATH]\n"
    "Serves one simulated Vorn board on a pseudo-terminal, paced like its 57600-baud line in\n"
    "real time, until SIGTERM or SIGINT. The first line on standard output is the\n"
    "pseudo-terminal's device path.\n"
    "  --sim KNOB=VALUE,...  knobs of the simulated board (--sim help lists them); the adapter\n"
    "                        knobs (adapters, serial, refuse_open...) have no meaning here\n"
    "  --link PATH           also make PATH a symlink to the device (removed on exit); an\n"
    "                        existing file that is not a symlink is never replaced\n"
    "  --help                this text\n"
    "When unplug_after fires, the server closes the pseudo-terminal (its user sees a hang-up)\n"
    "and waits for its signal.\n";

}  // namespace

int main(int argc, char** argv) {
    std::string knobText, linkPath;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](const char* name, std::string& out) {
            std::string prefix = std::string(name) + "=";
            if (a.rfind(prefix, 0) == 0) {
                out = a.substr(prefix.size());
                return true;
            }
            if (a != name) return false;
            if (i + 1 >= argc) {
                std::cerr << "vorn_simserver: " << name << " needs a value\n";
                exit(2);
            }
            out = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--help" || a == "-h") {
            std::cout << usage;
            return 0;
        } else if (value("--sim", v)) {
            knobText = knobText.empty() ? v : knobText + "," + v;
        } else if (value("--link", v)) {
            linkPath = v;
        } else {
            std::cerr << "vorn_simserver: unknown argument \"" << a << "\"\n" << usage;
            return 2;
        }
    }
    vorn::sim::SimKnobs knobs;
    if (knobText == "help") {
        std::cout << vorn::sim::simKnobsHelp();
        return 0;
    }
    if (std::string err = vorn::sim::parseSimKnobs(knobText, knobs); !err.empty()) {
        std::cerr << "vorn_simserver: " << err << "\n";
        return 2;
    }

    // The signals are let in only while the server waits, so none is lost
    // between a test of the stop flag and the wait.
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGTERM);
    sigaddset(&block, SIGINT);
    sigprocmask(SIG_BLOCK, &block, nullptr);
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);

    vorn::sim::PtyServer server(knobs);
    if (std::string err = server.open(linkPath); !err.empty()) {
        std::cerr << "vorn_simserver: " << err << "\n";
        return 1;
    }
    std::cout << server.slavePath() << std::endl;
    std::string err = server.run(g_stop);
    if (!err.empty()) {
        std::cerr << "vorn_simserver: " << err << "\n";
        return 1;
    }
    return 0;
}
