/*
 * Keeps the one process-wide bound driver in a function-local static, and gives Driver a default
 * wait that sleeps 1 ms whenever a time-out is asked.
 */
#include "driver.h"

#include "../host.h"

namespace vorn {

void Driver::waitForData(ftdi::FT_HANDLE, uint32_t timeoutMs) {
    if (timeoutMs) host().sleepMs(1);
}

namespace {
std::unique_ptr<Driver>& bound() {
    static std::unique_ptr<Driver> d;
    return d;
}
}  // namespace

Driver* activeDriver() { return bound().get(); }
void bindDriver(std::unique_ptr<Driver> d) { bound() = std::move(d); }
void unbindDriver() { bound().reset(); }

}  // namespace vorn
