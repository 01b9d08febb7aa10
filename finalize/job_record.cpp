#include "finalize/job_record.h"

#include "link/host.h"
#include "link/vorn_com.h"
#include "finalize/production_log.h"
#include "finalize/readout_rules.h"
#include "finalize/record_writer.h"

namespace vorn::finalize {

namespace {
QString latin1(const std::string& s) { return QString::fromLatin1(s.data(), qsizetype(s.size())); }

QString lastErrorName(const Link& link) {
    const char* n = link.lastError < vorn::errorNames.size() ? vorn::errorNames[link.lastError] : "";
    return QString::fromLatin1(n ? n : "");
}

// The cause of a job that ended with `r`, when its steps name none.
QString causeOf(JobResult r) {
    switch (r) {
        case JobResult::Done:
            return {};
        case JobResult::NotStarted:
            return QStringLiteral("not started");
        case JobResult::FilesMissing:
            return QStringLiteral("files missing");
        case JobResult::NotProgrammed:
            return QStringLiteral("not programmed");
        case JobResult::NoAnswer:
            return QStringLiteral("no answer");
        case JobResult::Cancelled:
            return QStringLiteral("cancelled");
    }
    return {};
}

const QString ok = QStringLiteral("ok");
const QString cancelled = QStringLiteral("cancelled");
const QString linkLost = QStringLiteral("link lost");
}  // namespace

QString productionLogPath(const FinalizerJobs& jobs) { return productionLogIn(jobs.programFolder); }

Counts countsOfJob(const QString& job) {
    return job == QLatin1String("readout") || job == QLatin1String("test port") ? Counts::Check
                                                                                 : Counts::Board;
}

BoardVersions versionsShown(const FinalizerJobs& jobs) {
    BoardVersions v;
    v.firmware = jobs.firmwareShown;
    v.firmwareText = jobs.firmwareText;
    v.fpga = jobs.fpgaShown;
    // The window shows a scan core before any was read: only one the board
    // named is the board's.
    if (jobs.scanCoreRead && !jobs.fpgaNeedsUpdate() && jobs.scanCoreShown >= 0 &&
        size_t(jobs.scanCoreShown) < scanCoreNames.size()) {
        v.scanCore = jobs.scanCoreShown;
        v.scanCoreName = QString::fromLatin1(scanCoreNames[size_t(jobs.scanCoreShown)]);
    }
    return v;
}

// ---- FinalizerJobs' side ---------------------------------------------------------------

void FinalizerJobs::recordStep(const QString& name) {
    if (activeRecord) activeRecord->step(name);
}

void FinalizerJobs::recordFile(const QString& role, const QString& path) {
    if (activeRecord) activeRecord->addFile(role, path);
}

void FinalizerJobs::recordStarted() {
    if (activeRecord) activeRecord->started();
}

// ---- the recorder ------------------------------------------------------------------------

JobRecorder::JobRecorder(FinalizerJobs& jobs, const QString& job, const QString& firstStep,
                         bool startsLater)
    : m_jobs(jobs) {
    if (!jobs.keepProductionLog || jobs.activeRecord) return;
    m_active = true;
    jobs.activeRecord = this;
    m_linkAtStart = m_jobs.link().connected;
    m_readoutsAtStart = jobs.readoutsDone;
    // What the last readout of this link found is the board's state before.
    if (m_linkAtStart && jobs.readoutsDone > 0) m_before = versionsShown(jobs).json();
    m_record.start(QStringLiteral("vorn_finalize"), job, countsOfJob(job));
    m_jobMark = markNow();
    m_scope.emplace(jobs);
    m_stepOutcome = jobs.outcomeNow();
    m_step = firstStep;
    m_stepMark = m_jobMark;
    if (m_linkAtStart && !startsLater) started();
}

void JobRecorder::setAdapter() {
    if (m_jobs.ftdiDeviceIndex >= 0 && uint32_t(m_jobs.ftdiDeviceIndex) < m_jobs.link().deviceCount) {
        const auto& e = m_jobs.link().deviceTable[size_t(m_jobs.ftdiDeviceIndex)];
        m_record.setAdapter(m_jobs.ftdiDeviceIndex, latin1(e.serial), latin1(e.description));
    }
}

void JobRecorder::started() {
    if (!m_active || m_startedWritten) return;
    m_startedWritten = true;
    setAdapter();
    QString error;
    RecordWriter writer(productionLogPath(m_jobs));
    writer.write(m_record.startedLine(), error);
    // A line the log could not take waits with the record; the face hears
    // of the trouble with the record.
    m_jobs.face().recordsPending(writer.keptIds(), error);
}

JobRecorder::~JobRecorder() {
    // A job left without finish (it cannot throw past recordJob, but a face
    // may use the recorder by hand) still leaves its record.
    if (m_active && !m_done) finishThrown(QStringLiteral("the job ended unexpectedly"));
}

JobRecorder::Mark JobRecorder::markNow() const {
    return {vorn::host().nowUs(), m_jobs.cancelPresses(), m_jobs.link().errorCount};
}

QString JobRecorder::judgeStep(QString& detail) const {
    const JobOutcome o = m_jobs.outcomeNow().since(m_stepOutcome);
    const JobOutcome::FailedCommand* failed = o.failedCommand();
    if (m_jobs.cancelPresses() != m_stepMark.cancelPresses) return cancelled;
    // A stop asked for before the step began ends it all the same.
    if (o.stop == JobStop::Cancelled || o.stop == JobStop::Closing) return cancelled;
    if (o.stop == JobStop::LinkLost) return linkLost;
    // An answer Cancel did not wait for is no time-out.
    if (o.cancelledReplies > 0) return cancelled;
    if (o.readerEnd == WaitEnd::LinkLost && !m_jobs.link().connected) return linkLost;
    if (o.readyEnd == WaitEnd::LinkLost || (failed && failed->end == WaitEnd::LinkLost))
        return linkLost;
    if (failed) {
        detail = failed->command;
        return failed->end == WaitEnd::Cancelled ? cancelled : QStringLiteral("time-out");
    }
    if (o.readoutTimedOut || o.readyEnd == WaitEnd::TimedOut) return QStringLiteral("time-out");
    if (o.readyEnd == WaitEnd::Cancelled) return cancelled;
    if (!o.refusal.isEmpty()) {
        detail = o.refusalDetail;
        return o.refusal;
    }
    // What was meant for the board never left: no step passes on that.
    if (o.failedWrites > 0) {
        detail = QString::number(o.failedWrites) + QStringLiteral(" write(s) refused by the USB link");
        return QStringLiteral("error");
    }
    if (m_jobs.link().errorCount > m_stepMark.errorCount) {
        detail = lastErrorName(m_jobs.link());
        return QStringLiteral("error");
    }
    return ok;
}

void JobRecorder::closeStep(const QString& failure, const QString& failureDetail) {
    if (m_step.isEmpty()) return;
    QString detail;
    QString result = judgeStep(detail);
    // The job failed in a step that met nothing wrong on the wire (a probe
    // avrdude did not pass, a file missing): the step failed all the same.
    if (result == ok && !failure.isEmpty()) {
        result = failure;
        detail = failureDetail;
    }
    m_record.addStep(m_step, result, double(vorn::host().nowUs() - m_stepMark.startUs) / 1000.0,
                     detail);
    if (result != ok && m_badStep.isEmpty()) {
        m_badStep = m_step;
        m_badResult = result;
    }
    m_step.clear();
}

void JobRecorder::step(const QString& name) {
    if (!m_active || m_done) return;
    closeStep();
    m_stepOutcome = m_jobs.outcomeNow();
    m_step = name;
    m_stepMark = markNow();
}

void JobRecorder::addFile(const QString& role, const QString& path) {
    if (m_active && !m_done) m_record.addFile(role, path);
}

void JobRecorder::finish(std::optional<JobResult> result) {
    if (!m_active || m_done) return;
    const bool failed = result && *result != JobResult::Done;
    closeStep(failed ? causeOf(*result) : QString());
    m_done = true;
    m_scope.reset();
    m_jobs.activeRecord = nullptr;
    // Nothing reached a board: no record.
    if (result == JobResult::NotStarted) return;
    if (!result && !m_linkAtStart && m_badStep.isEmpty()) return;

    // A step that was cancelled, timed out or lost its link decides the
    // verdict also when the job itself went on to its end: what it did not
    // get from the board is not a pass.
    Verdict verdict = Verdict::Passed;
    if (failed || !m_badStep.isEmpty()) {
        verdict = m_badResult == cancelled || result == JobResult::Cancelled ? Verdict::Cancelled
                  : m_badResult == linkLost                                   ? Verdict::LinkLost
                                                                              : Verdict::Failed;
    }
    // The cause of a failure is what its step met; a step that only raised
    // the tally is named by the job's own end.
    QString cause = m_badResult;
    if (failed && (cause.isEmpty() || cause == QLatin1String("error"))) cause = causeOf(*result);
    write(verdict, verdict == Verdict::Passed ? QString() : m_badStep, cause);
}

void JobRecorder::finishThrown(const QString& what) {
    if (!m_active || m_done) return;
    closeStep(QStringLiteral("error"), what);
    m_done = true;
    m_scope.reset();
    m_jobs.activeRecord = nullptr;
    write(Verdict::Failed, m_badStep, QStringLiteral("error"));
}

void JobRecorder::write(Verdict verdict, const QString& failedStep, const QString& cause) {
    BoardRecord& r = m_record;
    // A job that touched the board before it said so still leaves its pair.
    started();
    setAdapter();
    if (m_versionsBefore) r.setVersionsBefore(m_before);
    if (m_jobs.readoutsDone != m_readoutsAtStart) r.setVersionsAfter(versionsShown(m_jobs));
    r.setTally(m_jobs.link().errorCount, lastErrorName(m_jobs.link()));
    r.finish(verdict, failedStep, cause);
    const QJsonObject json = r.json();
    QString error;
    RecordWriter writer(productionLogPath(m_jobs));
    writer.write(r.line(), error);
    m_jobs.face().boardRecorded(json, error);
    m_jobs.face().recordsPending(writer.keptIds(), error);
}

}  // namespace vorn::finalize
