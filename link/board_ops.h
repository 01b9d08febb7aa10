#pragma once
// The board operations the tester, the finalizer and vornctl all run: the
// ready wait, the alive check, the board's version readout, the "no
// response" bookkeeping and the question whether the adapter went away (the
// link's one close is Link::close). What each program shows around them (console lines, message
// boxes, exit codes) stays with the program; what goes over the wire is here
// once. No widgets: the programs hand in their pause between two queries.

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "link/board_reader.h"
#include "link/ready_poll.h"

namespace vorn {

class Link;

// What runs after each ready query with its reply: the program's pause (its
// window messages, its Cancel or Ctrl-C). False stops the poll.
using QueryPause = std::function<bool(const std::string& reply)>;

struct ReadyWait {
    // Done: the board said ready. TimedOut: it never did. LinkLost: a query
    // got nothing because the adapter went away. Cancelled: `pause` said stop.
    WaitEnd end = WaitEnd::TimedOut;
    int queries = 0;
    std::string reply;  // the last reply ("-9999" when it timed out)
};

// "253?" until the board says ready, at most `policy.tries` times, `pause`
// after every query. A query that got nothing from an adapter that went away
// ends the wait at once (no use asking 26 times); the link is left as it is.
ReadyWait waitForReady(Link& link, const ReadyPolicy& policy, const QueryPause& pause);

// The alive check: the ready query as `policy` says; true when the board
// said ready within policy.answerWithin queries. `wait` tells how it ended.
bool boardAlive(Link& link, const AlivePolicy& policy, const QueryPause& pause,
                ReadyWait* wait = nullptr);

// The board's firmware (254) and FPGA (3) version queries, asked in this order.
inline constexpr std::array<int32_t, 2> boardInfoParams{254, 3};
// Asks them, handing each reply to `each` (which sees to a lost adapter as
// its program does); false from `each` asks nothing more. Answers false when
// it stopped early.
bool readBoardInfo(Link& link,
                   const std::function<bool(int32_t param, const std::string& reply)>& each);

// True when `reply` timed out because the adapter of the open link went away.
bool linkGoneAfter(const Link& link, const std::string& reply);

// The board or its cable did not answer: closes the link and counts a ComErr
// in the tally. Answers whether the adapter had opened, which tells a silent
// board from a missing cable (silentBoardNote).
bool noResponse(Link& link);


}  // namespace vorn
