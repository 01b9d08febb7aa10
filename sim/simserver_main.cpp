// vorn_simserver: one simulated board on a pseudo-terminal.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "sim/pty_server.h"
#include "sim/sim_knobs.h"

namespace {

// Written only by the signal handlers below and read through server.run; volatile sig_atomic_t is
// the object type a handler may store to.
volatile sig_atomic_t g_stop = 0;
volatile sig_atomic_t g_dump = 0;

void onSignal(int) {
    g_stop = 1;
}

void onDumpSignal(int) {
    g_dump = 1;
}

const char* const usage =
    "Usage: vorn_simserver [--sim KNOB=VALUE,...] [--link PATH] [--isp] [--isp-link PATH]\n"
    "                      [--dump-dir DIR]\n"
    "Serves one simulated Vorn board on a pseudo-terminal, paced like its 57600-baud line in\n"
    "real time, until SIGTERM or SIGINT. The first line on standard output is the\n"
    "pseudo-terminal's device path. After \"9980=0\" the port answers as the board's boot\n"
    "loader (avrdude -c stk500v1 -b 57600) until avrdude leaves programming mode.\n"
    "  --sim KNOB=VALUE,...  knobs of the simulated board (--sim help lists them); the adapter\n"
    "                        knobs (adapters, serial, refuse_open...) have no meaning here\n"
    "  --link PATH           also make PATH a symlink to the device (removed on exit); an\n"
    "                        existing file that is not a symlink is never replaced\n"
    "  --isp                 also serve an ISP programmer (avrdude -c stk500v2) wired to the\n"
    "                        board's AVR on a second pseudo-terminal; its device path is the\n"
    "                        second line on standard output\n"
    "  --isp-link PATH       --isp, and make PATH a symlink to the programmer's device\n"
    "  --dump-dir DIR        write the AVR's memories into DIR: flash.bin, eeprom.bin and\n"
    "                        fuses.txt (\"LL HH EE KK\": low, high, extended fuse and lock in\n"
    "                        hex) at start, whenever a programmer leaves programming mode,\n"
    "                        on SIGUSR1 and at exit; each file is replaced whole\n"
    "  --help                this text\n"
    "When unplug_after fires, the server closes the board's pseudo-terminal (its user sees a\n"
    "hang-up) and waits for its signal.\n";

}  // namespace

int main(int argc, char** argv) {
    std::string knobText, linkPath, ispLinkPath, dumpDir;
    bool isp = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Takes both "--name=value" and "--name value"; a name given as the last argument, with no
        // value after it, ends the program with status 2. "--sim=" yields an empty value.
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
            // Repeated --sim options are joined with a comma, so "--sim a=1 --sim b=2" parses as
            // "a=1,b=2".
            knobText = knobText.empty() ? v : knobText + "," + v;
        } else if (value("--link", v)) {
            linkPath = v;
        } else if (a == "--isp") {
            isp = true;
        } else if (value("--isp-link", v)) {
            // --isp-link turns on --isp as well.
            isp = true;
            ispLinkPath = v;
        } else if (value("--dump-dir", v)) {
            dumpDir = v;
        } else {
            std::cerr << "vorn_simserver: unknown argument \"" << a << "\"\n" << usage;
            return 2;
        }
    }
    vorn::sim::SimKnobs knobs;
    // Help is checked first, so it goes to standard output with status 0 instead of coming back
    // from parseSimKnobs as an error text. Only a lone "help" counts, because "help" joined with
    // other --sim text is parsed as a knob name.
    if (knobText == "help") {
        std::cout << vorn::sim::simKnobsHelp();
        return 0;
    }
    // Bad knobs end with status 2, like bad arguments; failures while setting up or running the
    // server end with status 1.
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
    sigaddset(&block, SIGUSR1);
    // The mask is set before the handlers are installed, so no signal can arrive between the two
    // steps.
    sigprocmask(SIG_BLOCK, &block, nullptr);
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sa.sa_handler = onDumpSignal;
    sigaction(SIGUSR1, &sa, nullptr);
    // With SIGPIPE ignored, a write to a closed pipe or socket returns an error instead of ending
    // the process.
    signal(SIGPIPE, SIG_IGN);

    vorn::sim::PtyServer server(knobs);
    if (std::string err = server.open(linkPath); !err.empty()) {
        std::cerr << "vorn_simserver: " << err << "\n";
        return 1;
    }
    if (isp) {
        if (std::string err = server.openIsp(ispLinkPath); !err.empty()) {
            std::cerr << "vorn_simserver: " << err << "\n";
            return 1;
        }
    }
    if (!dumpDir.empty()) {
        if (std::string err = server.setDumpDir(dumpDir); !err.empty()) {
            std::cerr << "vorn_simserver: " << err << "\n";
            return 1;
        }
    }
    // The paths are printed and flushed before run blocks, so a launching process can read them:
    // the board's path first, the programmer's second.
    std::cout << server.slavePath() << "\n";
    if (isp) std::cout << server.ispPath() << "\n";
    std::cout << std::flush;
    // A run error ends with status 1 and skips the final dump.
    std::string err = server.run(g_stop, &g_dump);
    if (!err.empty()) {
        std::cerr << "vorn_simserver: " << err << "\n";
        return 1;
    }
    // The memories as the server leaves them.
    if (std::string dumpErr = server.dump(); !dumpErr.empty()) {
        std::cerr << "vorn_simserver: " << dumpErr << "\n";
        return 1;
    }
    return 0;
}
