#pragma once
// The readiness poll every program runs before it talks to the board: "253?"
// until a reply holds "253". The tester, the finalizer and vornctl differ only
// in what they do between two queries (pump the window, light the lamp, see
// Cancel or Ctrl-C), which they hand in; how often they ask, how long they
// pause and how long a reply may take is one policy for all three.

#include <cstdint>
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

// How the programs wait for a ready board. A board fresh from reset needs a
// few seconds; 26 queries 250 ms apart cover them and still end within about
// 20 s when the board stays silent (each query waits up to `replyMs`).
struct ReadyPolicy {
    int tries = 26;          // queries at most; the reply to the last one is not judged
    uint32_t pauseMs = 250;  // after each query
    uint32_t replyMs = 500;  // how long any query waits for its reply
};
inline constexpr ReadyPolicy readyPolicy{};

// The quick "is the board there" check before a readout: the board counts as
// alive when it says ready within `answerWithin` queries. The programs ask
// a different number of times in all (the tester 4, the finalizer 11, which
// lets a slow board settle before its readout); each keeps its own.
struct AlivePolicy {
    int tries;
    int answerWithin = 3;
};
inline constexpr AlivePolicy testerAlivePolicy{4, 3};
inline constexpr AlivePolicy finalizerAlivePolicy{11, 3};

struct ReadyPoll {
    enum End { Ready, GaveUp, Stopped };
    End end = GaveUp;
    int queries = 0;
    std::string reply;  // the last reply ("-9999" when it timed out)
};

// Asks "253?", then runs `after(reply)` (the pause between queries; false
// stops the poll), then gives up once `tries` queries went by, else ends when
// the reply holds "253".
ReadyPoll pollReady(Link& link, int tries, const std::function<bool(const std::string& reply)>& after);

}  // namespace vorn
