#pragma once
// A virtual clock with a hook at every sleep. A reply read sleeps in the
// driver until a byte may come, and no wait pass runs meanwhile, so this is
// where a test presses a button "while" a read waits for a silent board.

#include <functional>

#include "link/host.h"

namespace vorn::test {

class SleepHookedClock final : public Host {
public:
    explicit SleepHookedClock(VirtualTimeHost& inner) : m_inner(inner) {}
    uint32_t tickMs() override { return m_inner.tickMs(); }
    uint64_t nowUs() override { return m_inner.nowUs(); }
    void sleepMs(uint32_t ms) override {
        hook();
        m_inner.sleepMs(ms);
    }
    void sleepUntilUs(uint64_t us) override {
        hook();
        m_inner.sleepUntilUs(us);
    }
    // The inner clock's passes, with its observer.
    void waitPass() override { m_inner.waitPass(); }
    // Set before the job starts; runs on the thread that sleeps.
    std::function<void()> onSleep;

private:
    void hook() {
        if (onSleep) onSleep();
    }
    VirtualTimeHost& m_inner;
};

}  // namespace vorn::test
