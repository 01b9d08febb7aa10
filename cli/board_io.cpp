#include "cli/board_io.h"

#include "link/board_reader.h"
#include "link/host.h"
#include "link/vorn_com.h"

namespace vorn::cli {

namespace {
// Cancel requests are seen at least this often while a read waits.
constexpr uint32_t sliceMs = 50;
}  // namespace

bool linkLost(Link& link) { return !link.linkChip || link.gone(); }

std::string linkLostReason(Link& link) { return link.errorText(); }

ReadyResult waitReady(Link& link, const CancelTest& cancelled, const ReadyPolicy& policy) {
    if (cancelled && cancelled()) {
        ReadyResult r;
        r.end = WaitEnd::Cancelled;
        return r;
    }
    return waitForReady(link, policy, cancelled);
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
