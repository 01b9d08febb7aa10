#pragma once
// Board jobs as records in the production log: a face (the window) runs a
// job through recordJob, the job marks where each of its steps begins
// (FinalizerJobs::recordStep), and at the end the record is judged from what
// the job returned and what its steps met on the wire, appended to the log
// in the production folder and shown to the face. Nothing of it changes what
// a job sends or prints. No widgets.

#include <QString>
#include <exception>
#include <optional>
#include <type_traits>

#include "finalize/board_record.h"
#include "finalize/finalizer_jobs.h"

namespace vorn::finalize {

// The production log of the jobs' production folder.
QString productionLogPath(const FinalizerJobs& jobs);

// What a job of the window counts as: readouts and test-port selections
// are checks, the rest finish a board.
Counts countsOfJob(const QString& job);

// The board's versions as the jobs' last readout found them.
BoardVersions versionsShown(const FinalizerJobs& jobs);

class JobRecorder {
public:
    // Starts the record of `job` whose first step is `firstStep`. Inert when
    // another job's record is open already (a job the running one started,
    // like Device from a production run: its steps go into the open record).
    // With the link open its started line goes into the log now, unless the
    // job says itself when it touches the board (`startsLater`, then
    // FinalizerJobs::recordStarted).
    JobRecorder(FinalizerJobs& jobs, const QString& job, const QString& firstStep,
                bool startsLater = false);
    ~JobRecorder();
    JobRecorder(const JobRecorder&) = delete;
    JobRecorder& operator=(const JobRecorder&) = delete;

    bool active() const { return m_active; }
    // The versions before the job are not those of the board it works on
    // (Device, which finds a board).
    void forgetVersionsBefore() { m_versionsBefore = false; }
    // Closes the running step, judged by what it met, and starts the next.
    void step(const QString& name);
    void addFile(const QString& role, const QString& path);
    // Writes the started line (once).
    void started();
    // Ends the job: its verdict from `result` (nullopt for the jobs that
    // return none) and its steps. The record goes into the log and to the
    // face. A job that did not start (no link, no file chosen) leaves none.
    void finish(std::optional<JobResult> result);
    void finish(const JobOutcome& outcome) { finish(outcome.result); }
    // The job ended by an error that left it (`what`: its message).
    void finishThrown(const QString& what);

private:
    struct Mark {
        uint64_t startUs = 0;
        uint64_t cancelPresses = 0;
        int errorCount = 0;
    };
    Mark markNow() const;
    // The result word of the running step: "ok" or what went wrong.
    QString judgeStep(QString& detail) const;
    // `failure`: the word for a step the job failed in, should the step
    // have met nothing wrong itself.
    void closeStep(const QString& failure = {}, const QString& failureDetail = {});
    void write(Verdict verdict, const QString& failedStep, const QString& cause);
    void setAdapter();

    FinalizerJobs& m_jobs;
    // What the job meets while the record is open, and where its running
    // step began in it.
    std::optional<FinalizerJobs::OutcomeScope> m_scope;
    JobOutcome m_stepOutcome;
    BoardRecord m_record;
    bool m_active = false;
    bool m_done = false;
    bool m_linkAtStart = false;
    bool m_startedWritten = false;
    bool m_versionsBefore = true;
    int m_readoutsAtStart = 0;
    QJsonObject m_before;
    QString m_step;
    Mark m_stepMark;
    Mark m_jobMark;
    // The first step that did not end well, and how.
    QString m_badStep, m_badResult;
};

// Runs `body` (a job of `jobs`) as a recorded job `job`.
template <class Body>
auto recordJob(FinalizerJobs& jobs, const QString& job, const QString& firstStep, Body&& body,
               bool startsLater = false) -> decltype(body()) {
    JobRecorder rec(jobs, job, firstStep, startsLater);
    try {
        if constexpr (std::is_void_v<decltype(body())>) {
            body();
            rec.finish(std::nullopt);
        } else {
            auto r = body();
            rec.finish(r);
            return r;
        }
    } catch (const std::exception& e) {
        rec.finishThrown(QString::fromLocal8Bit(e.what()));
        throw;
    }
}

}  // namespace vorn::finalize
