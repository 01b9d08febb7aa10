// The production run, which takes a freshly assembled board through ISP
// programming to a board that answers, and Finalize, which stores its factory
// defaults and loads its reverb DSP.
#include <QDir>

#include "finalize/finalizer_jobs.h"
#include "link/vorn_com.h"
#include "finalize/production_files.h"

namespace vorn::finalize {

// Returns true when the folder check reports any missing file, and callers then abort. Paths are
// made native and converted to the local 8-bit encoding for the check, and the second argument
// only tells it whether an avrdude path is set.
bool FinalizerJobs::checkProductionFiles() {
    const ProductionFileCheck c = checkProductionFolder(
        QDir::toNativeSeparators(programFolder).toLocal8Bit().toStdString(),
        !avrdudePath().isEmpty(), QDir::toNativeSeparators(systemConf).toLocal8Bit().toStdString());
    // `expected` is indexed with the same i as `lines`, so the check must fill both in step. An
    // empty entry means that line names no file to look for.
    for (size_t i = 0; i < c.lines.size(); ++i) {
        logLine(QString::fromLocal8Bit(c.lines[i]));
        if (!c.expected[i].empty()) logLookedFor(QString::fromLocal8Bit(c.expected[i]));
    }
    // One FileErr is recorded for each missing item the check counted, not one per call.
    for (int i = 0; i < c.recorded; ++i) recordError(vorn::FileErr);
    return c.anyMissing;
}

// Picks text, icon and a success flag from the link's tally. No errors gives Information and true.
// A last error of noErr or SyncErr counts as minor (Warning), and anything else counts as severe
// (Error). With errorCount 2 and lastError SyncErr, the text starts "2 minor Error(s) of type "
// followed by that code's name.
FinalizerJobs::Summary FinalizerJobs::judgeTally(const QString& middle) const {
    // A code beyond the name table yields an empty name instead of reading past its end.
    const QString name = QString::fromLatin1(
        m_link.lastError < vorn::errorNames.size() ? vorn::errorNames[m_link.lastError] : "");
    if (m_link.errorCount <= 0)
        return {QStringLiteral("Operation succesfull.\r") + middle +
                    QStringLiteral("\rVorn board ready for test."),
                JobFace::Icon::Information, true};
    if (m_link.lastError == vorn::noErr || m_link.lastError == vorn::SyncErr)
        return {QString::number(m_link.errorCount) + QStringLiteral(" minor Error(s) of type ") +
                    name + QStringLiteral(" occured.\r") + middle +
                    QStringLiteral("\rRepeat procedure if Vorn board fails test."),
                JobFace::Icon::Warning, false};
    return {QString::number(m_link.errorCount) + QStringLiteral(" severe Error(s) of type ") + name +
                QStringLiteral(" occured.\r") + middle + QStringLiteral("\rRepeat update procedure."),
            JobFace::Icon::Error, false};
}

// The ding comes first; tell then waits for the operator to confirm.
void FinalizerJobs::showResultSummary(const QString& middle) {
    m_face.ding();
    const Summary s = judgeTally(middle);
    m_face.tell(s.text, s.icon);
}

JobOutcome FinalizerJobs::productionRun(const QString& flashFile, const QString& diamexPort) {
    return run([&]() -> JobResult {
        // Without a link the job is not begun at all, so no Job is created and nothing is logged.
        if (!m_link.connected) return JobResult::NotStarted;
        const Job job(*this, QStringLiteral("Production run"));
        // Clears a cancel left by an earlier job, which would otherwise stop this one at its first
        // check.
        cancelRequested = 0;
        m_face.clearConsole();
        if (checkProductionFiles()) return JobResult::FilesMissing;
        recordStep(QStringLiteral("ISP probe"));
        // The tally is cleared here so the final summary judges only errors from programming
        // onward.
        m_link.clearTally();
        // Blocks until the operator confirms the cables and jumper are in place, and only then
        // does avrdude run.
        m_face.tell(QStringLiteral("Connect ISP programming cable to PL1\rand FTDI cable to "
                                   "PL26.\rInsert jumper JP9 on mk4 boards (SWELL).\rInsert "
                                   "jumper JP5 (CONF_DIS) and click OK when done!"),
                    JobFace::Icon::Information);
        if (!programByIsp(flashFile, diamexPort)) return ispFailure();
        markBusy();
        if (cancelRequested || seesStop()) return JobResult::Cancelled;
        // If the link dropped during programming, the operator picks an adapter when none is
        // remembered (negative index or port). Otherwise the known one is reopened.
        if (!m_link.connected) {
            if (ftdiDeviceIndex < 0 || ftdiComPort < 0)
                m_face.chooseDevice();
            else
                reconnectLink();
        }
        recordStep(QStringLiteral("board check"));
        logLine(QStringLiteral("Waiting for AVR boot... "));
        m_face.tell(QStringLiteral("Insert jumpers JP7/JP8 after red LED on Vorn went "
                                   "off.Click OK when done.\r"),
                    JobFace::Icon::Information);
        if (reconnectAndCheck(true)) {
            if (cancelRequested) return JobResult::Cancelled;
            logBoardSummary();
        } else {
            // Setting cancelRequested makes the job end at the first cancel check below, unless
            // the error check before it ends the job first.
            m_link.lastError = vorn::SyncErr;
            cancelRequested = 1;
            // The line that ends the job says why.
            if (seesStop()) return JobResult::NoAnswer;
            // Said once more at the end, so the console does not stop at a
            // time-out warning the operator may take for a passing one.
            logLine(QStringLiteral("##### Error: Vorn does not respond after programming. Cycle "
                                   "power and run the production program again."));
        }
        // This relies on the error codes being ordered so that every code from TxErr upward means
        // the link failed.
        if (m_link.lastError >= vorn::TxErr) {
            showResultSummary(QStringLiteral("Repeat programming procedure."));
            return JobResult::NoAnswer;
        }
        recordStep(QStringLiteral("readout"));
        readBoardInfo(false);
        if (cancelRequested) return JobResult::Cancelled;
        readBoardInfo(false);
        if (cancelRequested) return JobResult::Cancelled;
        logLine(QString());
        recordStep(QStringLiteral("final check"));
        // Only a board that still answers here ends as Done; the tally alone does not decide.
        if (boardAlive()) {
            markBusy();
            logBoardSummary();
            m_face.tell(QStringLiteral("Operation succesfull. \rRemove jumpers JP5, JP7 and "
                                       "JP8.\rDisconnect ISP programming cable from PL1. "),
                        JobFace::Icon::Information);
            return JobResult::Done;
        }
        // A board that no longer answers is no success, whatever the tally held
        // so far.
        recordError(vorn::SyncErr);
        showResultSummary(QStringLiteral("Vorn does not respond. Cycle power and finalize again."));
        return JobResult::NoAnswer;
    });
}

// Runs without a JobResult of its own. It reads the board, has it save factory defaults, and for
// firmware without a prompt also starts the reverb DSP transfer.
JobOutcome FinalizerJobs::finalizeBoard() {
    return run([&] {
        const Job job(*this, QStringLiteral("Finalize"));
        cancelRequested = 0;
        logLine(QStringLiteral("Finalizing..."));
        // With no link, only "Finalizing..." is logged and nothing is sent.
        if (!m_link.connected) return;
        readBoardInfo(false);
        if (seesStop()) return;
        markBusy();
        // The commands below go out even when the readout was cancelled.
        cancelRequested = 0;
        recordStep(QStringLiteral("factory defaults"));
        logLine(QStringLiteral("Save Factory Defaults..."));
        if (m_link.connected) {
            markBusy();
            // Prompt firmware gets the bare command, and other firmware gets it with a trailing
            // "!".
            sendCommandLogged(promptFirmware() ? QStringLiteral("EPS=9") : QStringLiteral("EPS=9!"));
        }
        // A board still storing its defaults must not be sent the next command.
        if (seesStop()) return;
        if (promptFirmware()) {
            // This firmware loads its reverb program by itself.
            logBoardSummary();
            return;
        }
        recordStep(QStringLiteral("reverb DSP"));
        logLine(QStringLiteral("Program transfer to Reverb DSP..."));
        // Sent only to firmware without a prompt, after the stop check above.
        sendCommandLogged(QStringLiteral("9960=10!"));
    });
}

}  // namespace vorn::finalize
