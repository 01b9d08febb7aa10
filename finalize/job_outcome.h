#pragma once
// What a finalizer job met, handed back as one value: how its waits ended,
// which commands' answers did not end as they should, what the board
// refused, how many lines it printed, writes the link refused, the job's own
// result and where it stopped. The window, vornctl's exit status and the
// production record all read this value; none reads the job afterwards.

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "link/board_reader.h"

namespace vorn::finalize {

// Why a job ended before its last step: the operator cancelled a command's
// printed answer, the window is closing, or the adapter went away. Once
// stopped, a job sends nothing more and every wait ends at once.
enum class JobStop { None, Cancelled, Closing, LinkLost };

// How a programming job ended (the window's console already says why; vornctl
// turns it into its exit status).
enum class JobResult {
    Done,
    NotStarted,     // no link, no avrdude, or the operator chose no file
    FilesMissing,   // a file the job needs is not there
    NotProgrammed,  // the probe failed, or avrdude failed writing
    NoAnswer,       // programmed, but the board or its cable does not answer
    Cancelled,
};

struct JobOutcome {
    // How the last console reader and the last ready wait ended, and how
    // many ran (Done when none did).
    WaitEnd readerEnd = WaitEnd::Done;
    int readers = 0;
    WaitEnd readyEnd = WaitEnd::Done;
    int readyWaits = 0;
    // The last alive check failed although the board said ready: only on
    // this query, later than the policy allows (0: it never did, or passed).
    int readyLateAfter = 0;
    int aliveChecks = 0;
    // The last readout met a version or scan-core query that got no reply;
    // readouts begun and queries that got none, in all.
    bool readoutTimedOut = false;
    int readouts = 0;
    int readoutTimeouts = 0;
    // Replies whose read Cancel or a stop ended before the board answered:
    // not read, and no time-out either.
    int cancelledReplies = 0;
    // The board's printed lines shown.
    int boardLinesShown = 0;
    // Every command whose answer did not end with its "#" line (or prompt),
    // in the order sent, and how its reader ended.
    struct FailedCommand {
        QString command;
        WaitEnd end;
    };
    std::vector<FailedCommand> failedCommands;
    // Those of them that timed out, each with the limit it ran into.
    struct TimedOutAnswer {
        QString command;
        bool silent;       // nothing came for the silence limit
        uint32_t limitMs;  // the limit it ran into: the silence or the total
    };
    std::vector<TimedOutAnswer> timedOutAnswers;
    // A step the board refused ("refused", "time-out") and what it said,
    // where no wait above shows it (an upload the board did not confirm).
    QString refusal, refusalDetail;
    int refusals = 0;
    // Writes the link refused: what was meant for the board never left.
    int failedWrites = 0;
    // A programming job's own result.
    std::optional<JobResult> result;
    // Why and at which step the job stopped (None, empty: it ran to its end).
    JobStop stop = JobStop::None;
    QString stoppedAt;

    const FailedCommand* failedCommand() const {
        return failedCommands.empty() ? nullptr : &failedCommands.front();
    }
    // What happened after `mark` was taken from the same job (one step of
    // a recorded job).
    JobOutcome since(const JobOutcome& mark) const;
};

}  // namespace vorn::finalize
