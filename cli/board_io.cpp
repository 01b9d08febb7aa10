#include "board_io.h"

#include <algorithm>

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

bool linkLost() {
    if (!linkChip) return true;
    Driver* d = linkChip->driver();
    int32_t waiting = 0;
    return !linkChip->getReceiveQueueStatus(waiting) && d && d->lastErrorWasDeviceGone();
}

std::string linkLostReason() {
    Driver* d = linkChip ? linkChip->driver() : activeDriver();
    return d ? d->lastErrorText() : std::string();
}

ReadyResult waitReady(const CancelTest& cancelled, const ReadyPoll& poll) {
    ReadyResult r;
    for (;;) {
        if (isCancelled(cancelled)) {
            r.end = WaitEnd::Cancelled;
            return r;
        }
        queryParam(253, r.reply);
        ++r.queries;
        if (r.reply.find("253") != std::string::npos) {
            r.end = WaitEnd::Done;
            return r;
        }
        if (r.reply == timeoutReply && linkLost()) {
            r.end = WaitEnd::LinkLost;
            return r;
        }
        if (r.queries >= poll.tries) {
            r.end = WaitEnd::TimedOut;
            return r;
        }
        if (!pause(poll.pauseMs, cancelled)) {
            r.end = WaitEnd::Cancelled;
            return r;
        }
    }
}

LinesResult readBoardLines(const std::function<void(const std::string&)>& line, uint32_t timeoutMs,
                           int maxLines, const CancelTest& cancelled) {
    LinesResult r;
    if (!connected || !linkChip) {
        r.end = WaitEnd::LinkLost;
        return r;
    }
    Host& h = host();
    const uint32_t start = h.tickMs();
    std::string text;
    auto handOver = [&] {
        line(text);
        ++r.lines;
        const bool hash = !text.empty() && text[0] == '#';
        text.clear();
        return hash;
    };
    for (;;) {
        int32_t waiting = 0;
        const bool ok = linkChip->getReceiveQueueStatus(waiting);
        if (ok && waiting > 0) {
            uint8_t b = 0;
            int32_t got = 0;
            if (linkChip->read(&b, 1, got) && got == 1) {
                if (b == 13) {
                    if (handOver()) {
                        r.end = WaitEnd::Done;
                        r.hashLine = true;
                        return r;
                    }
                    if (maxLines > 0 && r.lines >= maxLines) {
                        r.end = WaitEnd::Done;
                        return r;
                    }
                } else if (b >= 32) {
                    text.push_back(char(b));
                }
                continue;
            }
        }
        const bool gone = !ok && linkChip->driver() && linkChip->driver()->lastErrorWasDeviceGone();
        const uint32_t elapsed = ticksSince(start, h.tickMs());
        if (gone || elapsed >= timeoutMs || isCancelled(cancelled)) {
            if (!text.empty()) handOver();
            r.end = gone                     ? WaitEnd::LinkLost
                    : isCancelled(cancelled) ? WaitEnd::Cancelled
                                             : WaitEnd::TimedOut;
            return r;
        }
        if (!ok) {
            h.sleepMs(1);  // a refused status call must not spin
            continue;
        }
        linkChip->waitForData(std::min(sliceMs, timeoutMs - elapsed));
    }
}

}  // namespace vorn::cli
