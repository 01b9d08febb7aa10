#pragma once
// The readiness wait every program runs before it talks to the board: "253?"
// until a reply holds "253". The tester, the finalizer and vornctl hand in the
// whole policy (how often, how long a pause, how long a reply may take) and a
// stop test; they all get the same result back. The quick alive check before
// a readout is the same wait with a limit on the query that must say ready.

#include <cstdint>
#include <functional>
#include <string>

#include "link/board_reader.h"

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

// How a program waits for a ready board. A board fresh from reset needs a
// few seconds; 26 queries 250 ms apart cover them and still end within about
// 20 s when the board stays silent (each query waits up to `replyMs`).
struct ReadyPolicy {
    int tries = 26;          // queries at most; the reply to the last one is not judged
    uint32_t pauseMs = 250;  // after each query
    uint32_t replyMs = 500;  // how long each query waits for its reply
    // The alive check: the board counts as ready only when it said so within
    // this many queries (0: whenever it does).
    int answerWithin = 0;
    // The windows pause also after the ready reply; a command that goes on
    // at once (a table transfer) need not: a ready board costs one exchange.
    bool pauseAfterReady = true;
};
inline constexpr ReadyPolicy readyPolicy{};
// The quick "is the board there" check before a readout. The programs ask a
// different number of times in all (the tester 4, the finalizer 11, which
// lets a slow board settle before its readout); both judge the first three.
inline constexpr ReadyPolicy testerAlivePolicy{4, 250, 500, 3};
inline constexpr ReadyPolicy finalizerAlivePolicy{11, 250, 500, 3};

struct ReadyResult {
    // Done: the board said ready (in time for the alive check). TimedOut: it
    // never did, or only at query `lateAt`, later than the policy allows.
    // LinkLost: a query got nothing because the adapter went away (no use
    // asking again; the link is left as it is). Cancelled: `stop` said so.
    WaitEnd end = WaitEnd::TimedOut;
    int queries = 0;
    int lateAt = 0;
    std::string reply;  // the last reply ("-9999" when it timed out)
    bool ready() const { return end == WaitEnd::Done; }
};

// "253?" until the board says ready, at most `policy.tries` times. After
// every query `eachReply` sees the reply, then the pause follows, ended
// early when `stop` says so (asked at every pass of the pause and after it).
ReadyResult waitForReady(Link& link, const ReadyPolicy& policy, const StopTest& stop = {},
                         const std::function<void(const std::string& reply)>& eachReply = {});

}  // namespace vorn
