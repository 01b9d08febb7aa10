// Programming the controller through the DIAMEX ISP programmer on a COM port
// of its own; the board's link stays open meanwhile.
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "avrdude_commands.h"
#include "avrdude_log.h"
#include "link/host.h"
#include "link/vorn_com.h"
#include "main_window.h"
#include "ui_main_window.h"

namespace vorn::finalize {

namespace {
// The board needs this long to restart after the programmer let go.
constexpr uint32_t bootPauseMs = 2000;
}  // namespace

bool TForm1::programByIsp(const QString& flashFile, const QString& diamexPort) {
    if (!vorn::connected) return false;
    // Bare names are the files of the program folder, where avrdude runs and
    // looks for them too.
    const QDir folder(programFolder);
    if (!QFileInfo::exists(folder.filePath(flashFile))) {
        logLine(QStringLiteral("##### Error: HEX flash file not found"));
        recordError(vorn::FileErr);
        return false;
    }
    const QString eepromFile = eepromPathFor(flashFile);
    if (!QFileInfo::exists(folder.filePath(eepromFile))) {
        logLine(QStringLiteral("##### Error: EEPROM file not found"));
        recordError(vorn::FileErr);
        return false;
    }
    markBusy();
    delayMs(50);
    if (cancelRequested) return false;

    logLine(QStringLiteral("Programming with DIAMEX ISP on COM ") + diamexPort);
    logLine(QStringLiteral("Flash \u00B4file: ") + flashFile);
    logLine(QStringLiteral("EEPROM file: ") + eepromFile);
    vorn::host().processMessages();

    // A log left by an earlier run must not speak for this one.
    const QString logPath = folder.filePath(QLatin1String(avrdudeLogName));
    QFile::remove(logPath);
    const QString avrdude = avrdudePath();
    const ToolRun probe = runTool(avrdude.isEmpty() ? QLatin1String(avrdudeProgramName) : avrdude,
                                  ispProbeArguments(diamexPort), true, probeLimitMs, true);
    QFile log(logPath);
    if (log.open(QIODevice::ReadOnly)) {
        QString text = QString::fromLocal8Bit(log.readAll());
        text.remove(QLatin1Char('\r'));
        if (text.endsWith(QLatin1Char('\n'))) text.chop(1);
        clearConsole();
        for (const QString& line : text.split(QLatin1Char('\n'))) logLine(line);
    } else {
        logLine(QStringLiteral("##### Error: AVRdude log not created"));
    }
    if (cancelRequested) return false;

    const ProbeVerdict verdict =
        judgeProbe(ui->Memo1->toPlainText().toLocal8Bit().toStdString(), probe.outcome);
    if (verdict.passed) {
        // Fuses first: the flash run's faster clock needs the new clock fuse.
        const ToolRun fuses = runTool(avrdude, ispFuseArguments(diamexPort), true);
        const ToolRun flash = fuses.outcome.succeeded()
                                  ? runTool(avrdude,
                                            ispFlashArguments(diamexPort, flashFile, eepromFile),
                                            false)
                                  : ToolRun{};
        const ToolRun& failed = !fuses.outcome.succeeded() ? fuses : flash;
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

void TForm1::BtnAVRonlyClick() {
    if (!vorn::connected) return;
    cancelRequested = 0;
    // A job of its own: an error left by an earlier job must not be taken for
    // one of this run in the check below.
    vorn::lastError = vorn::noErr;
    vorn::errorCount = 0;
    logLine(QStringLiteral("Setting AVR Fuse Bits..."));
    logLine(QStringLiteral("Programming AVR controller by ISP..."));
    // When nothing was written (or writing failed) the console already says
    // why; a board check would only bury that.
    if (!programByIsp(ui->dd_FirmwareType->currentText(), ui->EditDiamex->text())) return;
    delayMs(bootPauseMs);
    if (cancelRequested) return;
    if (reconnectAndCheck(true)) {
        readBoardInfo(true);
        if (!cancelRequested) logBoardSummary();
    } else {
        logLine(QStringLiteral("##### Error: Controller not responding!"));
    }
}

}  // namespace vorn::finalize
