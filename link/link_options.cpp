#include "link/link_options.h"

#include <algorithm>
#include <sstream>

#include "link/drivers/driver.h"
#include "link/vorn_com.h"
#include "link/wire_trace.h"

namespace vorn {

std::string linkOptionsHelp(const std::vector<DriverInfo>& drivers) {
    std::ostringstream s;
    s << "Link options:\n"
         "  --driver NAME            how adapters are reached (default: "
      << defaultDriverName() << "):\n";
    for (const auto& d : drivers) s << "                             " << d.name << "  " << d.description << "\n";
    s << "  --device SERIAL          the adapter's serial text (default: the first one)\n"
         "  --sim KNOB=VALUE,...     knobs of the simulated board (see --sim help)\n"
         "  --tty-device PATH[=SERIAL[:DESCRIPTION]]\n"
         "                           add a serial device path to the tty driver's list (repeatable)\n"
         "  --d2xx-library PATH      the vendor's D2XX library to load (default: libftd2xx.so)\n"
         "  --com-pattern PATTERN    device path of COM port n (default: /dev/ttyUSB%d)\n"
         "  --trace FILE             append every byte to and from the board to FILE, timestamped\n";
    return s.str();
}

std::string bindDriverFromOptions(Link& link, const LinkOptions& o, const std::vector<DriverInfo>& drivers) {
    std::string name = o.driver.empty() ? defaultDriverName() : o.driver;
    link.setComPortPattern(o.comPattern);
    if (!o.traceFile.empty())
        if (std::string err = openWireTrace(o.traceFile); !err.empty()) return err;
    for (const auto& d : drivers) {
        if (name != d.name) continue;
        try {
            link.bindDriver(d.create(o));
        } catch (const std::exception& e) {
            return e.what();
        }
        return {};
    }
    std::string known;
    for (const auto& d : drivers) known += std::string(known.empty() ? "" : ", ") + d.name;
    return "unknown driver \"" + name + "\"; choose one of: " + known;
}

}  // namespace vorn
