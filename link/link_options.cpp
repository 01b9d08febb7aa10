/*
 * Parses the link options out of a raw argv, prints their help, and turns the result into a bound
 * driver; takeLinkOptions edits argv in place, leaving only the words it does not know for the
 * program.
 */
#include "link/link_options.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "link/drivers/driver.h"
#include "link/vorn_com.h"
#include "link/wire_trace.h"

namespace vorn {

std::string takeLinkOptions(int& argc, char** argv, LinkOptions& out) {
    static const char* const names[] = {"--driver",       "--device",      "--sim",
                                        "--tty-device",   "--d2xx-library", "--com-pattern",
                                        "--trace"};
    // w is where the next kept word goes; unknown words keep their order, so prog --driver tty -x
    // ends as prog -x with argc 2.
    int w = 1;
    for (int r = 1; r < argc; ++r) {
        std::string a = argv[r];
        std::string name = a, value;
        bool hasValue = false;
        // Only a word starting with -- is split, at its first =, so --sim=a=1 gives the name --sim
        // and the value a=1.
        if (auto eq = a.find('='); a.rfind("--", 0) == 0 && eq != std::string::npos) {
            name = a.substr(0, eq);
            value = a.substr(eq + 1);
            hasValue = true;
        }
        bool known = false;
        for (const char* n : names) known = known || name == n;
        if (!known) {
            argv[w++] = argv[r];
            continue;
        }
        if (!hasValue) {
            // An error text is answered at once, before argc is updated.
            if (r + 1 >= argc) return name + " needs a value";
            // The next word is taken as the value whatever it looks like, even another option.
            value = argv[++r];
        }
        // --sim adds up (given twice it yields a=1,b=2) and --tty-device appends; every other
        // option keeps its last value.
        if (name == "--driver") out.driver = value;
        else if (name == "--device") out.device = value;
        else if (name == "--sim") out.simKnobs = out.simKnobs.empty() ? value : out.simKnobs + "," + value;
        else if (name == "--tty-device") out.ttyDevices.push_back(value);
        else if (name == "--d2xx-library") out.d2xxLibrary = value;
        else if (name == "--trace") out.traceFile = value;
        else if (name == "--com-pattern") {
            // Exactly one % and it begins %d: /dev/ttyUSB%d passes, %d%d and %s fail.
            if (std::count(value.begin(), value.end(), '%') != 1 || value.find("%d") == std::string::npos)
                return "--com-pattern needs exactly one %d, as in /dev/ttyUSB%d";
            out.comPattern = value;
        }
    }
    argc = w;
    // w never exceeds argc, and argv[argc] is the terminating slot every argv has.
    argv[w] = nullptr;
    return {};
}

std::string linkOptionsHelp() {
    std::ostringstream s;
    s << "Link options:\n"
         "  --driver NAME            how adapters are reached (default: "
      << defaultDriverName() << "):\n";
    for (const auto& d : driverList()) s << "                             " << d.name << "  " << d.description << "\n";
    s << "  --device SERIAL          the adapter's serial text (default: the first one)\n"
         "  --sim KNOB=VALUE,...     knobs of the simulated board (see --sim help)\n"
         "  --tty-device PATH[=SERIAL[:DESCRIPTION]]\n"
         "                           add a serial device path to the tty driver's list (repeatable)\n"
         "  --d2xx-library PATH      the vendor's D2XX library to load (default: libftd2xx.so)\n"
         "  --com-pattern PATTERN    device path of COM port n (default: /dev/ttyUSB%d)\n"
         "  --trace FILE             append every byte to and from the board to FILE, timestamped\n";
    return s.str();
}

std::string bindDriverFromOptions(Link& link, const LinkOptions& o) {
    std::string name = o.driver.empty() ? defaultDriverName() : o.driver;
    link.setComPortPattern(o.comPattern);
    // The trace opens before any driver is created, so a trace error leaves the link unbound.
    if (!o.traceFile.empty())
        if (std::string err = openWireTrace(o.traceFile); !err.empty()) return err;
    for (const auto& d : driverList()) {
        if (name != d.name) continue;
        try {
            // A driver whose create throws answers its message as the error text.
            link.bindDriver(d.create(o));
        } catch (const std::exception& e) {
            return e.what();
        }
        return {};
    }
    std::string known;
    for (const auto& d : driverList()) known += std::string(known.empty() ? "" : ", ") + d.name;
    return "unknown driver \"" + name + "\"; choose one of: " + known;
}

}  // namespace vorn
