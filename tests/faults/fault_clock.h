#pragma once
// The fixture's virtual time with a hook at every wait and message pump: the
// place to make the board fall silent or pull the cable "while" an operation
// runs, even in loops that pump no messages. Both windows' fault tables use it.

#include <functional>

#include "sim/sim_driver.h"
#include "link/host.h"
#include "sim/board_model.h"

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
    void waitPass() override {
        hook();
        m_inner.waitPass();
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

// Makes board 0 stop answering (held in reset: deaf and mute) once it has
// heard `lines` more command lines.
inline void silenceAfter(HookedHost& hooked, SimDriver& driver, size_t lines) {
    sim::BoardModel& board = driver.board(0);
    const size_t at = board.lines().size() + lines;
    hooked.atWait = [&board, at] {
        if (board.lines().size() >= at && !board.heldInReset()) board.setHeldInReset(true);
    };
}

// Pulls adapter 0 once its board has heard `lines` more command lines.
inline void unplugAfter(HookedHost& hooked, SimDriver& driver, size_t lines) {
    const size_t at = driver.board(0).lines().size() + lines;
    hooked.atWait = [&driver, at] {
        if (!driver.adapter(0).gone() && driver.board(0).lines().size() >= at)
            driver.bus().unplug(0);
    };
}

}  // namespace vorn::faults
