#pragma once
// The board operations the tester, the finalizer and vornctl all run beside
// the ready wait (link/ready_poll.h): the board's version readout, the "no
// response" bookkeeping and the question whether the adapter went away (the
// link's one close is Link::close). What each program shows around them
// (console lines, message boxes, exit codes) stays with the program; what
// goes over the wire is here once. No widgets.

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "link/board_reader.h"
#include "link/ready_poll.h"

namespace vorn {

class Link;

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
