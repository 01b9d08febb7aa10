/*
 * Implements the host's clocks and sleeps: a real one over steady_clock, a virtual one whose clock
 * only moves when told or on each wait pass, and a process-wide pointer choosing which one host()
 * answers.
 */
#include "link/host.h"

#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <chrono>
#include <thread>

namespace vorn {

namespace {
uint64_t steadyUs() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

bool Host::waitMs(uint32_t ms, const std::function<bool()>& stop) {
    const uint32_t start = tickMs();
    // Elapsed time is taken modulo 2^32, so a wrap mid-wait still counts right: start 0xFFFFFFFE,
    // now 3 gives 5.
    while (ticksSince(start, tickMs()) < ms) {
        if (stop && stop()) return false;
        waitPass();
        // Skips the last sleep once the time is up.
        if (ticksSince(start, tickMs()) < ms) sleepMs(1);
    }
    return true;
}

RealTimeHost::RealTimeHost() : m_epochUs(steadyUs()) {}

uint32_t RealTimeHost::tickMs() { return uint32_t(steadyUs() / 1000); }

uint64_t RealTimeHost::nowUs() { return steadyUs() - m_epochUs; }

void RealTimeHost::sleepMs(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void RealTimeHost::sleepUntilUs(uint64_t us) {
    uint64_t now = nowUs();
    if (us > now) std::this_thread::sleep_for(std::chrono::microseconds(us - now));
}

void RealTimeHost::waitPass() { runObserver(); }

VirtualTimeHost::VirtualTimeHost(uint32_t startTickMs, uint32_t passQuantumUs)
    : m_startTickMs(startTickMs), m_quantumUs(passQuantumUs) {}

// A start tick near 2^32 lets tests make the counter wrap.
uint32_t VirtualTimeHost::tickMs() { return m_startTickMs + uint32_t(m_nowUs / 1000); }

void VirtualTimeHost::waitPass() {
    ++m_passes;
    m_nowUs += m_quantumUs;
    runObserver();
}

#ifdef __linux__
// The argument is in nanoseconds, so 1000 is 1 us; the old value is restored only if reading it
// succeeded.
FineSleeps::FineSleeps() : m_old(prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0)) { prctl(PR_SET_TIMERSLACK, 1000UL, 0, 0, 0); }
FineSleeps::~FineSleeps() {
    if (m_old > 0) prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(m_old), 0, 0, 0);
}
#else
FineSleeps::FineSleeps() = default;
FineSleeps::~FineSleeps() = default;
#endif

namespace {
Host* g_host = nullptr;
Host& builtIn() {
    static RealTimeHost h;
    return h;
}
}  // namespace

Host& host() { return g_host ? *g_host : builtIn(); }

Host* setHost(Host* h) {
    Host* old = g_host;
    g_host = h;
    return old;
}

}  // namespace vorn
