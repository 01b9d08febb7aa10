#pragma once
// The two board waits vornctl needs beyond the line protocol: the ready poll
// and the reader of a command's printed lines up to the one beginning with
// "#". Both end on a time-out, a lost adapter or a cancel request, so a
// station's script never hangs on a board that fell silent.
//
// The ready poll is the windows' own (link/ready_poll.h) and the lines are
// read by the link's one reader (link/board_reader.h); what is vornctl's here
// is only a time-out of the caller's choice and Ctrl-C.

#include <cstdint>
#include <functional>
#include <string>

#include "link/board_ops.h"
#include "link/ready_poll.h"

namespace vorn::cli {

using CancelTest = std::function<bool()>;

using vorn::WaitEnd;

// The windows' ready wait (vorn::waitForReady) with vornctl's Ctrl-C: ends at
// once when `cancelled` already says so, else asks as `policy` says. Needs
// the link connected.
ReadyResult waitReady(Link& link, const CancelTest& cancelled, const ReadyPolicy& policy = readyPolicy);

struct LinesResult {
    WaitEnd end = WaitEnd::TimedOut;
    int lines = 0;
    bool hashLine = false;  // ended by a line beginning with "#" (prompt firmware: by ">")
};

// Reads the board's printed lines: bytes of 32 and above make the line (other
// control bytes are dropped), a carriage return ends it, and each line goes
// to `line` as it is complete. Ends Done after a line beginning with "#" (with
// prompt framing: at the ">" prompt, the line before it handed over) or
// after `maxLines` lines (0: no limit); TimedOut when `timeoutMs` have passed
// since the start (a partial line is still handed over); LinkLost when the
// adapter went away. Sends nothing.
LinesResult readBoardLines(Link& link, const std::function<void(const std::string&)>& line, uint32_t timeoutMs,
                           int maxLines, const CancelTest& cancelled);

// The driver's words for why the adapter went away, or empty.
std::string linkLostReason(Link& link);
// True when the adapter of the open link went away.
bool linkLost(Link& link);

}  // namespace vorn::cli
