#pragma once
// The fixture's virtual time with a hook at every sleep and wait pass: the
// place to make the board fall silent or pull the cable "while" an operation
// runs, even in loops that pass no wait. Both windows' fault tables use it.

#include <functional>

#include "sim/sim_driver.h"
#include "link/host.h"
#include "tests/support/hooked_clock.h"
#include "sim/board_model.h"

namespace vorn::faults {

using HookedHost = vorn::test::HookedClock;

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
