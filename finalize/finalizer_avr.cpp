// The controller's firmware through avrdude: by the board's boot loader on
// the FTDI chip's own COM port (the link lets go of the chip for the time of
// the run), or by the DIAMEX ISP programmer on a port of its own (the link
// stays open); and the link after programming: dropping it, telling the
// operator the cable does not answer, reopening it, checking the board is back.
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "finalize/avrdude_commands.h"
#include "finalize/avrdude_log.h"
#include "finalize/finalizer_jobs.h"
#include "link/host.h"
#include "link/ready_poll.h"
#include "link/vorn_com.h"

namespace vorn::finalize {

namespace {
// Firmware from this version on enters its boot loader on "9980=0"; older
// boards need the reset jumper.
constexpr double bootCommandFirmware = 3.52;
constexpr int hexFilterIndex = 2;
// The board needs this long to restart after the programmer let go.
constexpr uint32_t bootPauseMs = 2000;

QString latin1(const std::string& s) { return QString::fromLatin1(s.data(), qsizetype(s.size())); }

QString errorOutputLine(const QByteArray& output) {
    return QString::fromLocal8Bit(firstErrorLine(output.toStdString()));
}

// The controller may hold part of what avrdude was writing.
const QString stoppedWhileWriting = QStringLiteral(
    "##### Warning: AVRdude was stopped while writing the controller; program it again before "
    "using the board.");
}  // namespace

ToolRun FinalizerJobs::runTool(const QString& program, const QStringList& arguments, bool shown,
                               bool writes, uint32_t limitMs) {
    ToolRunOptions o;
    // avrdude finds avrdude.conf and writes its log in the program folder,
    // wherever avrdude itself was found.
    o.workingFolder = programFolder;
    o.limitMs = limitMs;
    o.writes = writes;
    o.stopGraceMs = toolStopGraceMs;
    o.slice = [this] { markBusy(); };
    const uint64_t presses = m_cancelPresses, orders = m_cancelOrders;
    if (writes)
        o.stop = [this, orders] { return m_cancelOrders != orders; };
    else
        o.stop = [this, presses] { return cancelledSince(presses); };
    return m_face.runTool(program, arguments, shown, std::move(o));
}

JobOutcome FinalizerJobs::updateAvrByBootLoader() {
    return run([&]() -> JobResult {
        const Job job(*this, QStringLiteral("AVR update"));
        cancelRequested = 0;
        const QString avrdude = avrdudePath();
        if (avrdude.isEmpty()) {
            m_face.tell(QStringLiteral("AVRdude.exe tool not found.\rVorn Remote not properly installed.") +
                            QStringLiteral("\r\rLooked for ") + QLatin1String(avrdudeProgramName) +
                            QStringLiteral(" in ") + QDir::toNativeSeparators(programFolder) +
                            QStringLiteral(" and on PATH; ") + chooseFolderHint + QLatin1Char('.'),
                        JobFace::Icon::Error);
            return JobResult::NotStarted;
        }
        logLine(QStringLiteral("Processing AVR update..."));
        if (!m_link.connected) return JobResult::NotStarted;
        if (fpgaNeedsUpdate()) promptInsertConfDis();

        const std::optional<QString> chosen =
            m_face.chooseFile(QStringLiteral("Open Vorn controller firmware (HEX):"), hexFilterIndex,
                              QStringLiteral("*.hex"));
        if (!chosen) {
            logCancelled();
            return JobResult::NotStarted;
        }
        const QString flashPath = *chosen;
        const QString eepromPath = eepromPathFor(flashPath);
        recordFile(QStringLiteral("flash"), flashPath);
        recordFile(QStringLiteral("eeprom"), eepromPath);
        if (!QFileInfo::exists(eepromPath)) {
            logLine(QStringLiteral("##### Error: EEPROM file not found"));
            // It belongs beside the chosen image, wherever that is.
            logLine(QStringLiteral("##### Looked for ") + QFileInfo(eepromPath).fileName() +
                    QStringLiteral(" beside the chosen HEX file in ") +
                    QDir::toNativeSeparators(QFileInfo(eepromPath).absolutePath()) +
                    QLatin1Char('.'));
            return JobResult::FilesMissing;
        }

        recordStarted();
        markBusy();
        if (firmwareVersion < bootCommandFirmware)
            m_face.tell(QStringLiteral("Insert RESET Jumper and pull same time when clicking OK"),
                        JobFace::Icon::Information);
        else
            m_link.sendLine("9980=0");  // the firmware restarts into its boot loader
        delayMs(150);
        m_link.close();
        m_face.showDevice(QStringLiteral("(in use by AVRdude)"));
        logLine(QStringLiteral("Flash \u00B4file: ") + flashPath);
        logLine(QStringLiteral("EEPROM file: ") + eepromPath);
        m_face.repaintNow();

        recordStep(QStringLiteral("avrdude"));
        setStep(QStringLiteral("avrdude"));
        const ToolRun run = runTool(avrdude,
                                    bootLoaderArguments(m_link.comPortPattern(), ftdiComPort, flashPath,
                                                        eepromPath, avrdudeConf()),
                                    true, true);
        if (run.outcome.kind == ToolOutcome::Stopped) {
            logLine(stoppedWhileWriting);
            // The link is taken up again for whatever the operator does next;
            // the board is not read (a cancelled job asks nothing more).
            std::string message;
            if (ftdiDeviceIndex >= 0 && uint32_t(ftdiDeviceIndex) < m_link.deviceCount)
                m_link.connectDevice(ftdiDeviceIndex, message);
            if (m_link.connected) {
                const auto& entry = m_link.deviceTable[size_t(ftdiDeviceIndex)];
                m_face.showDevice(latin1(entry.serial) + QStringLiteral(", ") +
                                  latin1(entry.description) + QStringLiteral(" on COM") +
                                  QString::number(ftdiComPort));
            }
            return JobResult::Cancelled;
        }
        // The output window is gone with the run: what went wrong stays here.
        if (!run.outcome.succeeded()) {
            const QString last = errorOutputLine(run.output);
            logLine(QStringLiteral("##### Error: AVRdude ") +
                    QString::fromStdString(describeOutcome(run.outcome)) +
                    (last.isEmpty() ? QString() : QStringLiteral(": ") + last));
        }

        delayMs(1000);
        // The link is closed for avrdude: there is nothing to reopen it for.
        if (seesStop()) return run.outcome.succeeded() ? JobResult::Cancelled : JobResult::NotProgrammed;
        recordStep(QStringLiteral("readout"));
        markBusy();
        if (fpgaNeedsUpdate()) promptRemoveConfDis();
        std::string message;
        if (ftdiDeviceIndex >= 0 && uint32_t(ftdiDeviceIndex) < m_link.deviceCount)
            m_link.connectDevice(ftdiDeviceIndex, message);
        if (!m_link.connected) {
            logLine(QStringLiteral("##### Error: Cannot reopen the FTDI device after the AVR update; "
                                   "check the cable and press Device."));
            return JobResult::NoAnswer;
        }
        readBoardInfo(false);
        if (seesStop()) return run.outcome.succeeded() ? JobResult::Cancelled : JobResult::NotProgrammed;
        const auto& entry = m_link.deviceTable[size_t(ftdiDeviceIndex)];
        m_face.showDevice(latin1(entry.serial) + QStringLiteral(", ") + latin1(entry.description) +
                          QStringLiteral(" on COM") + QString::number(ftdiComPort));
        markBusy();
        waitBoardReady();
        readBoardInfo(false);
        if (seesStop()) return run.outcome.succeeded() ? JobResult::Cancelled : JobResult::NotProgrammed;
        if (run.outcome.succeeded())
            logLine(QStringLiteral("Click <Finalize> to set Factory Defaults"));
        else
            logLine(QStringLiteral("##### Error: AVR update failed; repeat it before finalizing."));
        m_face.ding();
        return run.outcome.succeeded() ? JobResult::Done : JobResult::NotProgrammed;
    });
}

bool FinalizerJobs::programByIsp(const QString& flashFile, const QString& diamexPort) {
    if (!m_link.connected) return false;
    // Bare names are the files of the program folder, where avrdude runs and
    // looks for them too.
    const QDir folder(programFolder);
    if (!QFileInfo::exists(folder.filePath(flashFile))) {
        logLine(QStringLiteral("##### Error: HEX flash file not found"));
        logLookedFor(flashFile);
        recordError(vorn::FileErr);
        return false;
    }
    const QString eepromFile = eepromPathFor(flashFile);
    if (!QFileInfo::exists(folder.filePath(eepromFile))) {
        logLine(QStringLiteral("##### Error: EEPROM file not found"));
        logLookedFor(eepromFile);
        recordError(vorn::FileErr);
        return false;
    }
    markBusy();
    delayMs(50);
    if (cancelRequested || seesStop()) return false;

    setStep(QStringLiteral("the ISP probe"));
    logLine(QStringLiteral("Programming with DIAMEX ISP on COM ") + diamexPort);
    logLine(QStringLiteral("Flash \u00B4file: ") + flashFile);
    logLine(QStringLiteral("EEPROM file: ") + eepromFile);
    vorn::host().waitPass();

    // A log left by an earlier run must not speak for this one.
    const QString logPath = folder.filePath(probeLogName);
    QFile::remove(logPath);
    const QString avrdude = avrdudePath();
    const ToolRun probe =
        runTool(avrdude.isEmpty() ? QLatin1String(avrdudeProgramName) : avrdude,
                ispProbeArguments(m_link.comPortPattern(), diamexPort, avrdudeConf(), probeLogName), false, false,
                probeLimitMs);
    QFile log(logPath);
    if (log.open(QIODevice::ReadOnly)) {
        QString text = QString::fromLocal8Bit(log.readAll());
        text.remove(QLatin1Char('\r'));
        if (text.endsWith(QLatin1Char('\n'))) text.chop(1);
        m_face.clearConsole();
        for (const QString& line : text.split(QLatin1Char('\n'))) logLine(line);
    } else {
        logLine(QStringLiteral("##### Error: AVRdude log not created"));
    }
    if (cancelRequested || seesStop()) return false;

    const ProbeVerdict verdict =
        judgeProbe(m_face.consoleText().toLocal8Bit().toStdString(), probe.outcome);
    if (verdict.passed) {
        recordStep(QStringLiteral("ISP write"));
        // Fuses first: the flash run's faster clock needs the new clock fuse.
        setStep(QStringLiteral("avrdude writing the controller"));
        const ToolRun fuses =
            runTool(avrdude, ispFuseArguments(m_link.comPortPattern(), diamexPort, avrdudeConf()),
                    false, true);
        const ToolRun flash = fuses.outcome.succeeded()
                                  ? runTool(avrdude,
                                            ispFlashArguments(m_link.comPortPattern(), diamexPort,
                                                              flashFile, eepromFile, avrdudeConf()),
                                            true, true)
                                  : ToolRun{};
        const ToolRun& failed = !fuses.outcome.succeeded() ? fuses : flash;
        if (failed.outcome.kind == ToolOutcome::Stopped) {
            // Cancelled, not failed: the tally is not charged a FlashErr.
            logLine(stoppedWhileWriting);
            return false;
        }
        if (!failed.outcome.succeeded()) {
            logLine(QStringLiteral("##### Error: AVRdude ") +
                    QString::fromStdString(describeOutcome(failed.outcome)) +
                    (&failed == &fuses ? QStringLiteral(" writing the fuses")
                                       : QStringLiteral(" writing flash, EEPROM and lock")) +
                    QStringLiteral("; repeat the programming."));
            recordError(vorn::FlashErr);
            return false;
        }
    }
    for (const std::string& line : verdict.lines) logLine(QString::fromStdString(line));
    return verdict.passed;
}

JobOutcome FinalizerJobs::avrOnly(const QString& flashFile, const QString& diamexPort) {
    return run([&]() -> JobResult {
        if (!m_link.connected) return JobResult::NotStarted;
        const Job job(*this, QStringLiteral("AVR only"));
        cancelRequested = 0;
        // A job of its own: an error left by an earlier job must not be taken for
        // one of this run in the check below.
        m_link.clearTally();
        logLine(QStringLiteral("Setting AVR Fuse Bits..."));
        logLine(QStringLiteral("Programming AVR controller by ISP..."));
        // When nothing was written (or writing failed) the console already says
        // why; a board check would only bury that.
        if (!programByIsp(flashFile, diamexPort)) return ispFailure();
        recordStep(QStringLiteral("board check"));
        delayMs(bootPauseMs);
        if (cancelRequested || seesStop()) return JobResult::Cancelled;
        if (reconnectAndCheck(true)) {
            readBoardInfo(true);
            if (cancelRequested || seesStop()) return JobResult::Cancelled;
            logBoardSummary();
            return JobResult::Done;
        }
        if (seesStop())
            return m_stop == JobStop::LinkLost ? JobResult::NoAnswer : JobResult::Cancelled;
        logLine(QStringLiteral("##### Error: Controller not responding!"));
        return cancelRequested ? JobResult::Cancelled : JobResult::NoAnswer;
    });
}

JobResult FinalizerJobs::ispFailure() const {
    if (cancelRequested || stopped()) return JobResult::Cancelled;
    return m_link.lastError == vorn::FileErr ? JobResult::FilesMissing : JobResult::NotProgrammed;
}

void FinalizerJobs::dropLink() {
    m_link.close();
    m_face.showDevice(QStringLiteral("(not selected)"));
}

void FinalizerJobs::reportNoResponse() {
    // An adapter that opened tells a silent board from a missing cable.
    const bool adapterOpened = vorn::noResponse(m_link);
    m_face.showDevice(QStringLiteral("(not selected)"));
    m_face.ding();
    logLine(QStringLiteral("##### Error: No response from FTDI cable or Vorn USB extension!"));
    m_face.tell(QStringLiteral("No response from FTDI cable or Vorn USB extension!\r"
                               "Power off Vorn and unplug USB cable from PC. Wait 5 seconds.\r"
                               "Reconnect USB, power up Vorn and click OK.") +
                    (adapterOpened ? QStringLiteral("\r\r") + QLatin1String(silentBoardNote)
                                   : QString()),
                JobFace::Icon::Error);
    ftdiComPort = -1;
}

void FinalizerJobs::reconnectLink() {
    if (m_link.connected || seesStop()) return;
    setStep(QStringLiteral("reopening the link"));
    m_link.clearTally();
    markBusy();
    std::string message;
    m_link.createDeviceList(message);
    // Only a device chosen in this run can be reopened; the list is looked
    // up only within its bounds.
    if (ftdiDeviceIndex < 0 || uint32_t(ftdiDeviceIndex) >= m_link.deviceCount) {
        logLine(ftdiDeviceIndex < 0
                    ? QStringLiteral("##### Error: No FTDI device chosen yet; press Device to "
                                     "choose the board's cable.")
                    : QStringLiteral("##### Error: FTDI device #") +
                          QString::number(ftdiDeviceIndex) +
                          QStringLiteral(" is gone; press Device to choose the board's cable."));
        dropLink();
        recordError(vorn::ComErr);
        return;
    }
    m_link.connectDevice(ftdiDeviceIndex, message);
    if (m_link.connected) {
        m_face.showDevice(latin1(m_link.deviceTable[size_t(ftdiDeviceIndex)].description) +
                          QStringLiteral(" on COM") + QString::number(ftdiComPort));
        markBusy();
    } else {
        reportNoResponse();
    }
}

bool FinalizerJobs::reconnectAndCheck(bool waitFirst) {
    reconnectLink();
    bool result = false;
    if (m_link.connected && !seesStop()) {
        if (waitFirst) waitBoardReady();
        if (boardAlive()) {
            result = true;
            markBusy();
            readBoardInfo(false);
        }
        if (m_link.lastError != vorn::noErr && !seesStop()) reportNoResponse();
    }
    if (cancelRequested || seesStop()) result = false;
    return result;
}

}  // namespace vorn::finalize
