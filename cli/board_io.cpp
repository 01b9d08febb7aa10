#include "cli/board_io.h"

#include <algorithm>

#include "finalize/console_lines.h"
#include "link/drivers/driver.h"
#include "link/host.h"
#include "link/vorn_com.h"

namespace vorn::cli {

namespace {
// Cancel requests are seen at least this often while a wait sleeps.
constexpr uint32_t sliceMs = 50;

bool isCancelled(const CancelTest& c) {
    return c && c();
}

// A pause that ends early on a cancel request; answers false then.
bool pause(uint32_t ms, const CancelTest& cancelled) {
    Host& h = host();
    const uint32_t start = h.tickMs();
    for (;;) {
        if (isCancelled(cancelled)) return false;
        const uint32_t gone = ticksSince(start, h.tickMs());
        if (gone >= ms) return true;
        h.sleepMs(std::min(sliceMs, ms - gone));
    }
}
}  // namespace

bool linkLost(Link& link) {
    if (!link.linkChip) return true;
    Driver* d = link.linkChip->driver();
    int32_t waiting = 0;
    return !link.linkChip->getReceiveQueueStatus(waiting) && d && d->lastErrorWasDeviceGone();
}

std::string linkLostReason(Link& link) { return link.errorText(); }

ReadyResult waitReady(Link& link, const CancelTest& cancelled, const ReadyTries& tries) {
    ReadyResult r;
    if (isCancelled(cancelled)) {
        r.end = WaitEnd::Cancelled;
        return r;
    }
    // The windows' wait; between two queries a script's wait sees Ctrl-C.
    const ReadyWait w = waitForReady(link, readyPolicy, [&](const std::string& reply) {
        if (!tries.pauseAfterReady && saysReady(reply)) return true;
        return pause(readyPolicy.pauseMs, cancelled);
    });
    r.end = w.end;
    r.queries = w.queries;
    r.reply = w.reply;
    return r;
}

LinesResult readBoardLines(Link& link, const std::function<void(const std::string&)>& line, uint32_t timeoutMs,
                           int maxLines, const CancelTest& cancelled) {
    LinesResult r;
    if (!link.connected || !link.linkChip) {
        r.end = WaitEnd::LinkLost;
        return r;
    }
    Host& h = host();
    const uint32_t start = h.tickMs();
    // Prompt firmware ends its answer with ">" instead of a "#" line.
    const bool prompt = link.framing() == Framing::Prompt;
    finalize::BoardLineCutter cutter;
    auto handOver = [&](const std::string& text) {
        line(text);
        ++r.lines;
        return finalize::BoardLineCutter::closes(text);
    };
    for (;;) {
        int32_t waiting = 0;
        const bool ok = link.linkChip->getReceiveQueueStatus(waiting);
        if (ok && waiting > 0) {
            uint8_t b = 0;
            int32_t got = 0;
            if (link.linkChip->read(&b, 1, got) && got == 1) {
                if (prompt && b == '>') {
                    if (!cutter.partial().empty()) handOver(cutter.partial());
                    r.end = WaitEnd::Done;
                    r.hashLine = true;
                    return r;
                }
                if (const auto text = cutter.take(b)) {
                    if (prompt) {
                        handOver(*text);
                        if (maxLines > 0 && r.lines >= maxLines) {
                            r.end = WaitEnd::Done;
                            return r;
                        }
                        continue;
                    }
                    if (handOver(*text)) {
                        r.end = WaitEnd::Done;
                        r.hashLine = true;
                        return r;
                    }
                    if (maxLines > 0 && r.lines >= maxLines) {
                        r.end = WaitEnd::Done;
                        return r;
                    }
                }
                continue;
            }
        }
        const bool gone = !ok && link.linkChip->driver() && link.linkChip->driver()->lastErrorWasDeviceGone();
        const uint32_t elapsed = ticksSince(start, h.tickMs());
        if (gone || elapsed >= timeoutMs || isCancelled(cancelled)) {
            if (!cutter.partial().empty()) handOver(cutter.partial());
            r.end = gone                     ? WaitEnd::LinkLost
                    : isCancelled(cancelled) ? WaitEnd::Cancelled
                                             : WaitEnd::TimedOut;
            return r;
        }
        if (!ok) {
            h.sleepMs(1);  // a refused status call must not spin
            continue;
        }
        link.linkChip->waitForData(std::min(sliceMs, timeoutMs - elapsed));
    }
}

}  // namespace vorn::cli
