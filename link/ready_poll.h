#pragma once
// The readiness poll every program runs before it talks to the board: "253?"
// until a reply holds "253". The tester, the finalizer and vornctl differ only
// in what they do between two queries (pump the window, light the lamp, see
// Cancel or Ctrl-C), which they hand in.

#include <functional>
#include <string>

namespace vorn {

class Link;

// The board's readiness parameter; a ready board's reply holds its number.
inline constexpr int32_t readyParam = 253;
bool saysReady(const std::string& reply);

// Said under the "no response" box when the adapter opened but the board
// never answered: the cable to the PC is not what failed.
inline constexpr const char* silentBoardNote =
    "The USB adapter was found and opened, but the board did not answer: check the "
    "board's power, its firmware and the cable from the adapter to the board.";

struct ReadyPoll {
    enum End { Ready, GaveUp, Stopped };
    End end = GaveUp;
    int queries = 0;
    std::string reply;  // the last reply ("-9999" when it timed out)
};

// Asks "253?", then runs `after(reply)` (the pause between queries; false
// stops the poll), then gives up once `polls` + 1 queries went unanswered,
// else ends when the reply holds "253".
ReadyPoll pollReady(Link& link, int polls, const std::function<bool(const std::string& reply)>& after);

}  // namespace vorn
