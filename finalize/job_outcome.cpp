/*
 * Works out what a job met after an earlier mark taken from the same job. Counters are subtracted,
 * and the lists keep only the entries appended after the mark. Each "last" field is kept only when
 * that span ran something of its kind, and otherwise falls back to Done, 0 or empty. Result, stop
 * and stoppedAt are copied from the later value.
 */
#include "finalize/job_outcome.h"

namespace vorn::finalize {

JobOutcome JobOutcome::since(const JobOutcome& mark) const {
    JobOutcome o;
    o.readers = readers - mark.readers;
    // With 5 readers at the mark and 5 now, readers is 0 and readerEnd is Done, whatever the
    // earlier reader ended with.
    o.readerEnd = o.readers > 0 ? readerEnd : WaitEnd::Done;
    o.readyWaits = readyWaits - mark.readyWaits;
    o.readyEnd = o.readyWaits > 0 ? readyEnd : WaitEnd::Done;
    o.aliveChecks = aliveChecks - mark.aliveChecks;
    o.readyLateAfter = o.aliveChecks > 0 ? readyLateAfter : 0;
    o.readouts = readouts - mark.readouts;
    o.readoutTimeouts = readoutTimeouts - mark.readoutTimeouts;
    o.readoutTimedOut = (o.readouts > 0 || o.readoutTimeouts > 0) && readoutTimedOut;
    o.cancelledReplies = cancelledReplies - mark.cancelledReplies;
    o.boardLinesShown = boardLinesShown - mark.boardLinesShown;
    // The mark's entries must be a prefix. With 2 at the mark and 3 now, only the third is kept.
    if (failedCommands.size() > mark.failedCommands.size())
        o.failedCommands.assign(failedCommands.begin() + qsizetype(mark.failedCommands.size()),
                                failedCommands.end());
    if (timedOutAnswers.size() > mark.timedOutAnswers.size())
        o.timedOutAnswers.assign(timedOutAnswers.begin() + qsizetype(mark.timedOutAnswers.size()),
                                 timedOutAnswers.end());
    o.refusals = refusals - mark.refusals;
    if (o.refusals > 0) {
        o.refusal = refusal;
        o.refusalDetail = refusalDetail;
    }
    o.failedWrites = failedWrites - mark.failedWrites;
    o.result = result;
    o.stop = stop;
    o.stoppedAt = stoppedAt;
    return o;
}

}  // namespace vorn::finalize
