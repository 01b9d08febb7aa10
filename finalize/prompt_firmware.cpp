// What differs for board firmware that ends every answer with a ">" prompt
// instead of a carriage return: the command reader waits for the prompt and
// shows nothing of what the board prints. (The replies themselves are cut by
// the link's prompt framing; the other differences sit where they apply.)
#include <algorithm>

#include "link/drivers/driver.h"
#include "link/host.h"
#include "link/vorn_com.h"
#include "main_window.h"

namespace vorn::finalize {

namespace {
// While the board is silent the reader still lets the window work this often.
constexpr uint32_t quietPumpMs = 100;
constexpr uint8_t promptByte = '>';
}  // namespace

void TForm1::promptConsoleReader() {
    if (!vorn::connected || !vorn::linkChip) return;
    Host& h = vorn::host();
    const uint64_t presses = m_cancelPresses;
    const uint32_t started = h.tickMs();
    uint32_t lastByte = started, lastPump = started;
    for (;;) {
        if (!vorn::connected || !vorn::linkChip) return;
        int32_t waiting = 0;
        const bool ok = vorn::linkChip->getReceiveQueueStatus(waiting);
        if (ok && waiting > 0) {
            uint8_t b = 0;
            int32_t got = 0;
            if (vorn::linkChip->read(&b, 1, got) && got == 1) {
                lastByte = h.tickMs();
                if (b == promptByte) break;
                continue;
            }
        }
        if (!ok) {
            Driver* d = vorn::linkChip->driver();
            if (d && d->lastErrorWasDeviceGone()) {
                linkGone();
                return;
            }
            h.sleepMs(1);
        }
        const uint32_t now = h.tickMs();
        if (ticksSince(lastByte, now) >= consoleSilenceMs ||
            ticksSince(started, now) >= consoleTotalMs) {
            logTimedOut();
            return;
        }
        if (ticksSince(lastPump, now) >= quietPumpMs) {
            h.processMessages();
            lastPump = h.tickMs();
            if (m_cancelPresses != presses) return;
            continue;
        }
        vorn::linkChip->waitForData(std::min(quietPumpMs - ticksSince(lastPump, now),
                                             consoleSilenceMs - ticksSince(lastByte, now)));
    }
    markBusy();
}

}  // namespace vorn::finalize
