#pragma once
// The one reader of the board's bytes. Every answer the board gives is read
// here, whatever its framing: a reply line to a query, the lines a command
// prints up to its closing "#" line, or the ">" prompt of the firmware that
// ends its answers so; with one time-out rule, one answer for an adapter that
// went away and one way to be stopped. The callers only say what they wait
// for and what to do with the lines; they never poll the chip themselves.
// No widgets, no event loop: the only waits are the chip's and the host's.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace vorn {

class Link;

// How a wait on the board ended.
enum class WaitEnd { Done, TimedOut, LinkLost, Cancelled };

// Asked by a wait while it waits; true stops it (the operator's Cancel, a
// job being stopped, Ctrl-C). Must be cheap: it is asked at every pass.
using StopTest = std::function<bool()>;

// How the board's printed lines are cut: a carriage return ends a line,
// other control bytes are dropped, and a line beginning with "#" closes the
// board's answer. Apart from the waits, so any byte stream can be put
// through it.
class BoardLineCutter {
public:
    // Takes one byte; answers the line it completed, if any.
    std::optional<std::string> take(uint8_t byte) {
        if (byte == 13) {
            std::string line;
            line.swap(m_line);
            return line;
        }
        if (byte >= 32) m_line.push_back(char(byte));
        return std::nullopt;
    }
    // What came since the last carriage return.
    const std::string& partial() const { return m_line; }
    // The board's answer ends with this line.
    static bool closes(const std::string& line) { return !line.empty() && line[0] == '#'; }

private:
    std::string m_line;
};

// What a read waits for.
//  Reply: one reply. Line framing: the bytes up to and with the carriage
//    return, all of them kept. Prompt framing: up to the ">", control bytes
//    and the ">" dropped.
//  Lines: the board's printed lines (BoardLineCutter), each handed to `line`
//    as it is complete, up to the closing "#" line (prompt framing: up to the
//    ">", the line before it handed over) or `maxLines` lines.
enum class ReadKind { Reply, Lines };

struct BoardRead {
    ReadKind kind = ReadKind::Reply;
    // The answer is in time when the byte that completes it is read before
    // `totalMs` have passed since the read began.
    uint32_t totalMs = 0;
    // ... and when no `silenceMs` go by without a byte (0: no such limit).
    uint32_t silenceMs = 0;
    int maxLines = 0;  // Lines: done after this many (0: no limit)
    // Each line as it is complete; a read that ends otherwise than Done hands
    // over the line it had begun, with `complete` false.
    std::function<void(const std::string& line, bool complete)> line;
    // Asked after every line and whenever nothing is queued.
    StopTest stop;
    // While the board is quiet the read wakes at least this often (0: only
    // when a byte may have come or a limit is due) ...
    uint32_t passMs = 0;
    // ... and then runs one of the host's wait passes (its observer: a
    // test's hook, vornctl's Ctrl-C poll).
    bool hostPasses = false;
};

struct ReadResult {
    // Done: the answer is complete. TimedOut: a limit came first. LinkLost:
    // the link is closed, or its adapter went away (`adapterGone`).
    // Cancelled: `stop` said so.
    WaitEnd end = WaitEnd::TimedOut;
    bool adapterGone = false;
    bool silent = false;         // TimedOut by the silence limit, not the total one
    bool closed = false;         // Lines: ended by the "#" line or the ">" prompt
    int lines = 0;               // Lines: complete lines handed over
    bool partialShown = false;   // ... and a begun one at the end
    uint32_t elapsedMs = 0;
    std::string reply;           // Reply: the reply, "-9999" unless Done
};

// Reads from the link's chip as `how` says, in the link's framing. Sends
// nothing. A reply read without a chip waits its time as from a silent
// board; a Lines read of a closed link ends LinkLost at once.
ReadResult readBoard(Link& link, const BoardRead& how);

}  // namespace vorn
