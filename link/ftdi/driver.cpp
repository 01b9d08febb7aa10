/*
 * The default wait of a driver, and the console notice built from a driver's latency answers.
 */
#include "link/ftdi/driver.h"

#include "link/host.h"

namespace vorn {

void Driver::waitForData(ftdi::FT_HANDLE, uint32_t timeoutMs) {
    if (timeoutMs) host().sleepMs(1);
}

// Empty for a null driver, for -1, or for 2 ms or less; at 16 ms the text names 16 and adds the
// driver's fix when it gives one.
std::string slowLatencyNotice(const Driver* d, const std::string& serial) {
    const int ms = d ? d->latencyMs(serial) : -1;
    if (ms <= slowLatencyMs) return {};
    std::string text = "Note: the adapter " + serial + " holds every reply up to " +
                       std::to_string(ms) +
                       " ms before passing it on (its latency timer), so each exchange with the "
                       "board waits that long.";
    const std::string fix = d->latencyFix(serial);
    if (!fix.empty()) text += " To set it to 1 ms: " + fix + ".";
    return text;
}

}  // namespace vorn
