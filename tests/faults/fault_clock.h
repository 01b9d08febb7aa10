#pragma once
// The fixture's virtual time with a hook at every wait and message pump: the
// place to make the board fall silent or pull the cable "while" an operation
// runs, even in loops that pump no messages.

#include <functional>

#include "link/host.h"

namespace vorn::faults {

class HookedHost : public Host {
public:
    explicit HookedHost(VirtualTimeHost& inner) : m_inner(inner) {}
    std::function<void()> atWait;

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
    void processMessages() override {
        hook();
        m_inner.processMessages();
    }

private:
    void hook() {
        if (!atWait || m_inHook) return;
        m_inHook = true;
        atWait();
        m_inHook = false;
    }
    VirtualTimeHost& m_inner;
    bool m_inHook = false;
};

}  // namespace vorn::faults
