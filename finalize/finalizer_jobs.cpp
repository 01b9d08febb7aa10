#include "finalize/finalizer_jobs.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>

#include "finalize/avrdude_commands.h"
#include "finalize/production_folder.h"
#include "link/host.h"
#include "link/board_ops.h"
#include "link/board_reader.h"
#include "link/ready_poll.h"
#include "link/vorn_com.h"
#include "finalize/readout_rules.h"
#include "finalize/upload.h"

namespace vorn::finalize {

namespace {
// While the board is silent the readers still let the window work this often,
// so that Cancel is seen without waiting for the next line.
constexpr uint32_t quietPumpMs = 100;
constexpr double currentFirmware = 3.56;
constexpr int32_t testPortParam = 65;

bool timedOut(const std::string& reply) { return reply == vorn::timeoutReply; }

QString latin1(const std::string& s) { return QString::fromLatin1(s.data(), qsizetype(s.size())); }
}  // namespace

ComProbeSnapshot snapshotComPorts(const Link& link) {
    ComProbeSnapshot s{};
    for (size_t n = 0; n < s.size(); ++n) s[n] = link.probeComPort(int32_t(n));
    return s;
}

int32_t changedComPort(const Link& link, const ComProbeSnapshot& before) {
    for (size_t n = 0; n < before.size(); ++n)
        if (link.probeComPort(int32_t(n)) != before[n]) return int32_t(n);
    return -1;
}

// ---- services ------------------------------------------------------------------------

FinalizerJobs::FinalizerJobs(Link& link, JobFace& face) : m_link(link), m_face(face) {
    m_link.setReadStopTest([this] { return replyStopTest(); });
}

FinalizerJobs::~FinalizerJobs() { m_link.setReadStopTest(nullptr); }

StopTest FinalizerJobs::replyStopTest() {
    const uint64_t presses = m_cancelPresses;
    const bool onCancel = m_cancelEndsReplies;
    return [this, presses, onCancel] {
        if (seesStop()) return true;
        return onCancel && cancelledSince(presses);
    };
}

bool FinalizerJobs::replyCancelled() {
    if (!m_link.lastReplyStopped()) return false;
    ++m_outcome.cancelledReplies;
    return true;
}

void FinalizerJobs::requestCancel() {
    cancelRequested = 1;
    ++m_cancelPresses;
    ++m_cancelOrders;
}

void FinalizerJobs::stopJob(JobStop why) {
    // Not an order to stop avrdude while it writes: closing waits for it.
    // The stop before the press: a read ended by the press finds the stop.
    JobStop none = JobStop::None;
    m_stop.compare_exchange_strong(none, why);
    cancelRequested = 1;
    ++m_cancelPresses;
}

void FinalizerJobs::clearStop() {
    m_stop = JobStop::None;
    m_stopNoted = false;
}

void FinalizerJobs::noteStop() {
    const JobStop why = m_stop;
    if (m_stopNoted || why == JobStop::None || why == JobStop::LinkLost) return;
    m_stopNoted = true;
    recordError(vorn::CancelErr);
}

bool FinalizerJobs::seesStop() {
    if (!stopped()) return false;
    noteStop();
    return true;
}

FinalizerJobs::Job::Job(FinalizerJobs& jobs, const QString& name)
    : m_jobs(jobs), m_outer(jobs.m_jobDepth++ == 0) {
    // A stop asked for before the job got here counts: the face cleared the
    // last job's before it started this one.
    if (!m_outer) return;
    m_jobs.m_job = name;
    m_jobs.m_step = name;
    m_jobs.m_lastStoppedAt.clear();
}

FinalizerJobs::Job::~Job() {
    --m_jobs.m_jobDepth;
    if (!m_outer || !m_jobs.seesStop()) return;
    m_jobs.m_lastStoppedAt = m_jobs.m_step;
    m_jobs.m_outcome.stop = m_jobs.m_stop;
    m_jobs.m_outcome.stoppedAt = m_jobs.m_step;
    m_jobs.m_face.jobStopped(m_jobs.stopVerdict());
    // What runs after the job (a readout of vornctl's, a test's own call)
    // starts afresh.
    m_jobs.clearStop();
}

FinalizerJobs::OutcomeScope::OutcomeScope(FinalizerJobs& jobs) : m_jobs(jobs) {
    if (m_jobs.m_outcomeDepth++ == 0) {
        m_jobs.m_outcome = {};
        m_jobs.m_writesFailedBefore = m_jobs.m_link.failedWrites();
    }
    m_mark = m_jobs.outcomeNow();
}

JobOutcome FinalizerJobs::outcomeNow() const {
    JobOutcome o = m_outcome;
    o.failedWrites = m_link.failedWrites() - m_writesFailedBefore;
    if (o.stop == JobStop::None && stopped()) {
        o.stop = m_stop;
        o.stoppedAt = m_step;
    }
    return o;
}

QString FinalizerJobs::stopVerdict() const {
    const QString where = m_job + QStringLiteral(" stopped at ") + m_step;
    switch (m_stop) {
        case JobStop::LinkLost:
            return QStringLiteral("##### Error: ") + where +
                   QStringLiteral(": the USB link was lost.");
        case JobStop::Closing:
            return QStringLiteral("##### Warning: ") + where +
                   QStringLiteral(" to close the link; nothing more was sent.");
        default:
            return QStringLiteral("##### Warning: ") + where +
                   QStringLiteral(": cancelled by user; nothing more was sent.");
    }
}

void FinalizerJobs::lostLink() {
    m_face.linkGone();
    // A stop the operator asked for first is tallied still; the job ends
    // for the lost link.
    noteStop();
    m_stop = JobStop::LinkLost;
}

bool FinalizerJobs::linkGoneNow() {
    if (seesStop()) return true;
    if (!m_link.gone()) return false;
    lostLink();
    return true;
}

void FinalizerJobs::stopAfterCancel() {
    JobStop none = JobStop::None;
    m_stop.compare_exchange_strong(none, JobStop::Cancelled);
    noteStop();
}

void FinalizerJobs::logCancelled() { logLine(QStringLiteral("##### Warning: Process cancelled by user")); }

void FinalizerJobs::logTimedOut() {
    logLine(QStringLiteral("##### Warning: No response or process timed out"));
}

void FinalizerJobs::logMissingFile(const QString& name) {
    logLine(QStringLiteral("##### Error: Missing file ") + name);
}

bool FinalizerJobs::promptFirmware() const { return m_link.framing() == vorn::Framing::Prompt; }

QString findAvrdude(const QString& folder) {
    const QString local = folder + QLatin1String(avrdudeProgramName);
    if (QFileInfo(local).isExecutable()) return local;
    return QStandardPaths::findExecutable(QLatin1String(avrdudeProgramName));
}

QString FinalizerJobs::avrdudePath() const { return findAvrdude(programFolder); }

QString FinalizerJobs::avrdudeConf() const { return avrdudeConfFor(programFolder, systemConf); }

void FinalizerJobs::logLookedFor(const QString& expected, const QString& where) {
    logLine(QStringLiteral("##### Looked for ") + expected + QStringLiteral(" in ") +
            QDir::toNativeSeparators(where.isEmpty() ? programFolder : where) +
            QStringLiteral("; ") + chooseFolderHint + QLatin1Char('.'));
}

StopTest FinalizerJobs::waitStop() {
    return [this, looked = vorn::host().tickMs()]() mutable {
        // A stopped job has nothing left to wait for; a pulled adapter is
        // noticed here too, not only at the next exchange.
        if (seesStop()) return true;
        Host& h = vorn::host();
        if (ticksSince(looked, h.tickMs()) < quietPumpMs) return false;
        looked = h.tickMs();
        return linkGoneNow();
    };
}

void FinalizerJobs::delayMs(uint32_t ms) { vorn::host().waitMs(ms, waitStop()); }

JobOutcome FinalizerJobs::sendCommandLogged(const QString& command) {
    const OutcomeScope scope(*this);
    if (!m_link.connected || seesStop()) return scope.outcome();
    setStep(QLatin1Char('"') + command + QLatin1Char('"'));
    markBusy();
    logLine(command);
    // A refused write is counted by the link: the outcome tells of it.
    m_link.sendLine(command.toLatin1().toStdString());
    const WaitEnd end = consoleReader().readerEnd;
    if (end != WaitEnd::Done) m_outcome.failedCommands.push_back({command, end});
    if (end == WaitEnd::TimedOut)
        m_outcome.timedOutAnswers.push_back({command, m_lastReaderSilent,
                                             m_lastReaderSilent ? consoleSilenceMs : consoleTotalMs});
    return scope.outcome();
}


JobOutcome FinalizerJobs::consoleReader() {
    const OutcomeScope scope(*this);
    m_lastReaderSilent = false;
    const bool prompt = promptFirmware();
    const uint64_t presses = m_cancelPresses;
    BoardRead how;
    how.kind = ReadKind::Lines;
    how.totalMs = consoleTotalMs;
    how.silenceMs = consoleSilenceMs;
    // While the board is silent the host's observer still runs this often,
    // and Cancel is seen without waiting for the next line.
    how.passMs = quietPumpMs;
    how.hostPasses = true;
    // Only a Cancel made while the answer is read cuts it short: one left
    // set by an earlier job does not.
    how.stop = [this, presses] { return cancelledSince(presses); };
    // The firmware that ends every answer with ">" prints nothing worth
    // showing: the reader waits for the prompt.
    if (!prompt)
        how.line = [this](const std::string& line, bool complete) {
            if (complete) markBusy();
            m_face.boardLine(latin1(line));
            if (complete) ++m_outcome.boardLinesShown;
        };
    const ReadResult r = readBoard(m_link, how);
    ++m_outcome.readers;
    m_outcome.readerEnd = r.end;
    switch (r.end) {
        case WaitEnd::Done:
            if (prompt) markBusy();
            break;
        case WaitEnd::TimedOut:
            logTimedOut();
            m_lastReaderSilent = r.silent;
            break;
        case WaitEnd::LinkLost:
            // Gone: the face closes the link; closed already: nothing to do.
            if (r.adapterGone) lostLink();
            break;
        case WaitEnd::Cancelled:
            stopAfterCancel();
            break;
    }
    return scope.outcome();
}

// ---- readout -------------------------------------------------------------------------

JobOutcome FinalizerJobs::waitBoardReady() {
    const OutcomeScope scope(*this);
    ++m_outcome.readyWaits;
    m_outcome.readyEnd = WaitEnd::Done;
    if (seesStop()) {
        m_outcome.readyEnd = m_stop == JobStop::LinkLost ? WaitEnd::LinkLost : WaitEnd::Cancelled;
        return scope.outcome();
    }
    setStep(QStringLiteral("the ready wait"));
    // The prompt firmware is asked the short way, with a warning when it
    // does not answer.
    if (promptFirmware()) {
        if (!boardAlive()) m_outcome.readyEnd = WaitEnd::TimedOut;
        return scope.outcome();
    }
    delayMs(1000);
    if (seesStop()) {
        m_outcome.readyEnd = m_stop == JobStop::LinkLost ? WaitEnd::LinkLost : WaitEnd::Cancelled;
        return scope.outcome();
    }
    markBusy();
    const StopTest jobStop = waitStop();
    const ReadyResult w = waitForReady(
        m_link, readyPolicy, [&] { return jobStop() || cancelRequested; },
        [this](const std::string&) { markBusy(); });
    switch (w.end) {
        case WaitEnd::Done:
            break;
        case WaitEnd::TimedOut:
            logTimedOut();
            m_outcome.readyEnd = WaitEnd::TimedOut;
            break;
        case WaitEnd::LinkLost:
            // A pulled adapter answers nothing ever again: no use asking 26
            // times. A job stopped already keeps the reason it was stopped for.
            if (!seesStop()) lostLink();
            [[fallthrough]];
        case WaitEnd::Cancelled:
            if (seesStop()) {
                m_outcome.readyEnd =
                    m_stop == JobStop::LinkLost ? WaitEnd::LinkLost : WaitEnd::Cancelled;
            } else {
                logCancelled();
                m_outcome.readyEnd = WaitEnd::Cancelled;
            }
            break;
    }
    return scope.outcome();
}

bool FinalizerJobs::boardAlive() {
    if (seesStop()) return false;
    setStep(QStringLiteral("the ready check"));
    // Cancel does not end the check (only a stop does), nor its queries.
    m_cancelEndsReplies = false;
    const ReadyResult w = waitForReady(m_link, finalizerAlivePolicy, waitStop());
    m_cancelEndsReplies = true;
    if (w.end == WaitEnd::LinkLost && !seesStop()) lostLink();
    if (w.end == WaitEnd::LinkLost || w.end == WaitEnd::Cancelled) return false;
    ++m_outcome.aliveChecks;
    m_outcome.readyLateAfter = w.lateAt;
    if (!w.ready() && promptFirmware()) logTimedOut();
    return w.ready();
}

JobOutcome FinalizerJobs::readBoardInfo(bool reload) {
    const OutcomeScope scope(*this);
    m_outcome.readoutTimedOut = false;
    ++m_outcome.readouts;
    scanCoreRead = false;
    if (cancelRequested || seesStop()) return scope.outcome();
    if (reload)
        sendCommandLogged(QStringLiteral("RLD"));
    else
        waitBoardReady();
    readVersions();
    return scope.outcome();
}

JobOutcome FinalizerJobs::readVersions() {
    const OutcomeScope scope(*this);
    m_outcome.readoutTimedOut = false;
    ++m_outcome.readouts;
    if (seesStop()) return scope.outcome();
    setStep(QStringLiteral("the version readout"));
    // A query that timed out leaves the values it would have set as they were:
    // "-9999" is no version.
    const bool all = vorn::readBoardInfo(m_link, [this](int32_t param, const std::string& reply) {
        const bool firmware = param == boardInfoParams[0];
        if (!firmware && cancelRequested) return false;
        // Cut short by Cancel or a stop: no answer to show, and no time-out.
        if (replyCancelled()) return false;
        if (timedOut(reply) && linkGoneNow()) return false;
        if (timedOut(reply)) {
            m_outcome.readoutTimedOut = true;
            ++m_outcome.readoutTimeouts;
            logTimedOut();
        } else if (firmware) {
            logLine(replyLine(reply));
            firmwareVersion = m_link.replyFloat(reply);
            const QString cut = cutReply(replyText(reply), QLatin1Char(','));
            firmwareText = cut.left(15);
            logLine(QStringLiteral("Found Firmware \"") + cut + QStringLiteral("\" on Vorn"));
        } else {
            logLine(replyLine(reply));
            const QString cut = cutReply(replyText(reply), QLatin1Char('['));
            fpgaShown = cut;
            m_face.showFpgaVersion(cut);
            fpgaVersionText = cut.left(10);
        }
        return !(firmware && cancelRequested);
    });
    if (!all) return scope.outcome();
    logLine(QString());

    waitBoardReady();
    if (cancelRequested || seesStop()) return scope.outcome();
    firmwareShown = formatVersion(firmwareVersion);
    ++readoutsDone;
    m_face.showFirmwareVersion(firmwareShown);
    if (firmwareVersion < currentFirmware)
        logLine(QStringLiteral(
            "##### Warning: Firmware version below #3.6x, some functions may not work"));
    return scope.outcome();
}

JobOutcome FinalizerJobs::readScanCore() {
    const OutcomeScope scope(*this);
    if (seesStop()) return scope.outcome();
    if (fpgaNeedsUpdate()) {
        logLine(QStringLiteral("##### Warning: Update FPGA first!"));
        return scope.outcome();
    }
    std::string reply;
    setStep(QStringLiteral("the scan-core query"));
    m_link.queryParam(promptFirmware() ? 1496 : 1240, reply);
    if (replyCancelled() || (timedOut(reply) && linkGoneNow())) return scope.outcome();
    if (timedOut(reply)) {
        m_outcome.readoutTimedOut = true;
        ++m_outcome.readoutTimeouts;
        logTimedOut();
        return scope.outcome();
    }
    logLine(replyLine(reply));
    const int32_t n = m_link.replyInt(reply);
    scanCoreShown = n >= 0 && n < int32_t(scanCoreNames.size()) ? n : -1;
    scanCoreRead = true;
    m_face.showScanCore(scanCoreShown);
    return scope.outcome();
}

bool FinalizerJobs::fpgaNeedsUpdate() const { return fpgaTextNeedsUpdate(fpgaVersionText); }

void FinalizerJobs::promptInsertConfDis() {
    if (firmwareVersion < currentFirmware)
        m_face.tell(QStringLiteral("FPGA configuration is corrupted. Please insert "
                                   "CONF_DIS jumper before continuing!"),
                    JobFace::Icon::Warning);
}

void FinalizerJobs::promptRemoveConfDis() {
    if (firmwareVersion < currentFirmware)
        m_face.tell(QStringLiteral("Please remove CONF_DIS jumper and click OK when done!"),
                    JobFace::Icon::Information);
}

void FinalizerJobs::logBoardSummary() {
    logLine(QString());
    logLine(QStringLiteral("Firmware Version: ") + firmwareText + QStringLiteral(" #") +
            firmwareShown);
    logLine(QStringLiteral("FPGA Version: #") + fpgaShown);
    logLine(QStringLiteral("Scan Version: ") +
            (scanCoreShown >= 0 ? QLatin1String(scanCoreNames[size_t(scanCoreShown)])
                                : QLatin1String("")));
    logLine(QString());
}

JobOutcome FinalizerJobs::refresh() {
    return run([&] {
        if (!m_link.connected) return;
        const Job job(*this, QStringLiteral("Reset Vorn"));
        cancelRequested = 0;
        m_face.clearConsole();
        readBoardInfo(true);
        readScanCore();
        if (seesStop()) return;
        logBoardSummary();
    });
}

JobOutcome FinalizerJobs::greetBoard() {
    return run([&]() -> JobResult {
        const Job job(*this, QStringLiteral("Device"));
        m_face.clearConsole();
        if (const int32_t port = changedComPort(m_link, comProbeSnapshot); port >= 0) ftdiComPort = port;
        logLine(QStringLiteral("Using FTDI Device #") + QString::number(ftdiDeviceIndex) +
                QStringLiteral(" on COM port #") + QString::number(ftdiComPort));
        logLine(QString());
        const auto& entry = m_link.deviceTable[size_t(ftdiDeviceIndex)];
        m_face.showDevice(latin1(entry.serial) + QStringLiteral(" - ") + latin1(entry.description) +
                          QStringLiteral(" on COM") + QString::number(ftdiComPort));
        if (boardAlive()) {
            recordStep(QStringLiteral("readout"));
            readBoardInfo(true);
            // Stopped by Cancel the link stays open; a lost one is closed already.
            if (seesStop()) return m_link.connected ? JobResult::Cancelled : JobResult::NoAnswer;
            logBoardSummary();
            markBusy();
            return JobResult::Done;
        }
        if (seesStop()) return JobResult::NoAnswer;
        m_face.ding();
        logLine(QStringLiteral("No response from Vorn serial port driver!"));
        logLine(QStringLiteral("Vorn Board might be new or empty. Otherwise, "));
        logLine(QStringLiteral("try unplugging USB cable from PC and reconnect."));
        closeLink();
        return JobResult::NoAnswer;
    });
}

void FinalizerJobs::closeLink() {
    cancelRequested = 0;
    m_link.close();
    m_face.showDevice(QStringLiteral("(not selected)"));
    logLine(QStringLiteral("Closed FTDI device. Ready to unplug USB cable from PC."));
    logLine(QString());
    m_face.showLinkClosed();
}

void FinalizerJobs::resetBoardState() {
    ftdiComPort = 0;
    ftdiDeviceIndex = -1;
    firmwareVersion = 0;
    fpgaVersionText = QStringLiteral("00000000");
}

// ---- test commands -------------------------------------------------------------------

JobOutcome FinalizerJobs::selectTestPort(int index) {
    return run([&] {
        if (!m_link.connected) return;
        m_link.setParam(testPortParam, index, false, false);
    });
}

JobOutcome FinalizerJobs::updateFpga() {
    return run([&] {
        if (!m_link.connected) return;
        const Job job(*this, QStringLiteral("Upd FPGA"));
        waitBoardReady();
        if (seesStop()) return;
        recordStep(QStringLiteral("FPGA update"));
        // Sent also when the wait ended without an answer: the update may still
        // be what the board needs.
        sendCommandLogged(promptFirmware() ? QStringLiteral("UPD 2=1") : QStringLiteral("UPD 2=1!"));
    });
}

JobOutcome FinalizerJobs::uploadCoreFile(const QString& path, const QString& coreText) {
    return run([&] {
        const int32_t count = loadLongwordFile(m_link, QDir::toNativeSeparators(path).toLocal8Bit().toStdString());
        logLine(QStringLiteral("### ") + QString::number(count) + QStringLiteral(" Longwords read."));
        // A bar of zero length would show the "busy" animation instead of progress.
        const int32_t maximum = std::max<int32_t>(count, 1);
        m_face.showProgress(0, maximum);
        const Job job(*this, QStringLiteral("Upstream Core File"));
        waitBoardReady();
        if (seesStop()) return;
        setStep(QStringLiteral("the upload"));
        recordStep(QStringLiteral("upload"));
        const int32_t core = vorn::textToInt(coreText.toStdString());

        // The stream does not pump window messages; the bar repaints itself
        // whenever its position moved far enough to show.
        const UploadResult r = streamLongwords(m_link, core, count, [this, maximum](int32_t i) { m_face.showProgress(i, maximum); });
        m_face.showProgress(0, maximum);
        logLine(QStringLiteral("### ") + QString::number(4 * int64_t(r.wordsSent)) +
                QStringLiteral(" Bytes sent."));
        if (!r.complete)
            logLine(QStringLiteral("##### Error: The USB link refused the data after ") +
                    QString::number(r.wordsSent) + QStringLiteral(" of ") + QString::number(count) +
                    QStringLiteral(" words; upload the file again."));
        // A confirmation Cancel did not wait for is neither shown nor a time-out.
        const bool unread = replyCancelled();
        if (!unread) logLine(replyLine(r.finalReply));
        // Only the board's "OK" with the words it took confirms the upload: a
        // "TIMEOUT" (or nothing) means the core did not get the file.
        const QString confirmation = QString::fromLatin1(r.finalReply.data(), qsizetype(r.finalReply.size()));
        if (unread) {
            // The record calls the step cancelled.
        } else if (!r.complete) {
            m_outcome.refusal = QStringLiteral("refused");
            ++m_outcome.refusals;
            m_outcome.refusalDetail = QString::number(r.wordsSent) + QStringLiteral(" of ") + QString::number(count) +
                            QStringLiteral(" words sent");
        } else if (timedOut(r.finalReply)) {
            m_outcome.refusal = QStringLiteral("time-out");
            ++m_outcome.refusals;
            m_outcome.refusalDetail = QStringLiteral("no confirmation");
        } else if (confirmedWords(r.finalReply) != count) {
            m_outcome.refusal = QStringLiteral("refused");
            ++m_outcome.refusals;
            m_outcome.refusalDetail = confirmation.trimmed();
        }
    });
}

}  // namespace vorn::finalize
