#include "cli/board_io.h"

#include <algorithm>

#include "link/board_reader.h"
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

bool linkLost(Link& link) { return !link.linkChip || link.gone(); }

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
    BoardRead how;
    how.kind = ReadKind::Lines;
    how.totalMs = timeoutMs;
    how.maxLines = maxLines;
    how.stop = cancelled;
    how.passMs = sliceMs;
    // A begun line is a line too: the script sees what the board said.
    how.line = [&](const std::string& text, bool) { line(text); };
    const ReadResult r = readBoard(link, how);
    LinesResult out;
    out.end = r.end;
    out.lines = r.lines + (r.partialShown ? 1 : 0);
    out.hashLine = r.closed;
    return out;
}

}  // namespace vorn::cli
