#pragma once
// A virtual clock with hooks, the place to act "while" a job waits: to press
// a button while a reply read sleeps in the driver for a silent board (no
// wait pass runs meanwhile), or to make the board fall silent or pull the
// cable at any wait, in loops that pass no wait as well (the fault tables).

#include <functional>

#include "link/host.h"

namespace vorn::test {

class HookedClock final : public Host {
public:
    explicit HookedClock(VirtualTimeHost& inner) : m_inner(inner) {}
    // Runs at every sleep, on the thread that sleeps.
    std::function<void()> onSleep;
    // Runs at every sleep and every wait pass; a wait inside it runs no hook.
    std::function<void()> atWait;

    uint32_t tickMs() override { return m_inner.tickMs(); }
    uint64_t nowUs() override { return m_inner.nowUs(); }
    void sleepMs(uint32_t ms) override {
        sleepHook();
        m_inner.sleepMs(ms);
    }
    void sleepUntilUs(uint64_t us) override {
        sleepHook();
        m_inner.sleepUntilUs(us);
    }
    // The inner clock's passes, with its observer.
    void waitPass() override {
        waitHook();
        m_inner.waitPass();
    }

private:
    void sleepHook() {
        if (onSleep) onSleep();
        waitHook();
    }
    void waitHook() {
        if (!atWait || m_inHook) return;
        m_inHook = true;
        atWait();
        m_inHook = false;
    }
    VirtualTimeHost& m_inner;
    bool m_inHook = false;
};

}  // namespace vorn::test
