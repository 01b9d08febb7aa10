// The boot-loader update: avrdude writes the controller's firmware through
// the board's boot loader on the FTDI chip's own COM port, so the window lets
// go of the chip for the time of the run and takes it up again after.
#include <QFileInfo>
#include <QLineEdit>
#include <QRegularExpression>

#include "avrdude_commands.h"
#include "link/vorn_com.h"
#include "main_window.h"
#include "ui_main_window.h"

namespace vorn::finalize {

namespace {
// Firmware from this version on enters its boot loader on "9980=0"; older
// boards need the reset jumper.
constexpr double bootCommandFirmware = 3.52;
constexpr int hexFilterIndex = 2;

QString latin1(const std::string& s) { return QString::fromLatin1(s.data(), qsizetype(s.size())); }

// The last line a program wrote, for a console line about its failure.
QString lastOutputLine(const QByteArray& output) {
    const QStringList lines =
        QString::fromLocal8Bit(output).split(QRegularExpression(QStringLiteral("[\r\n]+")),
                                             Qt::SkipEmptyParts);
    return lines.isEmpty() ? QString() : lines.last().trimmed();
}
}  // namespace

void TForm1::UpdateAVRClick() {
    cancelRequested = 0;
    const QString avrdude = avrdudePath();
    if (avrdude.isEmpty()) {
        m_prompter->message(
            QStringLiteral("AVRdude.exe tool not found.\rVorn Remote not properly installed."),
            ui::Prompter::Icon::Error);
        return;
    }
    logLine(QStringLiteral("Processing AVR update..."));
    if (!vorn::connected) return;
    if (fpgaNeedsUpdate()) promptInsertConfDis();

    OpenDialog1.Title = QStringLiteral("Open Vorn controller firmware (HEX):");
    OpenDialog1.FilterIndex = hexFilterIndex;
    OpenDialog1.DefaultExt = QStringLiteral("*.hex");
    const std::optional<QString> chosen = m_prompter->openFile(
        OpenDialog1.Title, OpenDialog1.InitialDir, OpenDialog1.Filter, OpenDialog1.FilterIndex);
    if (!chosen) {
        logCancelled();
        return;
    }
    const QString flashPath = *chosen;
    const QString eepromPath = eepromPathFor(flashPath);
    if (!QFileInfo::exists(eepromPath)) {
        logLine(QStringLiteral("##### Error: EEPROM file not found"));
        return;
    }

    markBusy();
    if (firmwareVersion < bootCommandFirmware)
        m_prompter->message(QStringLiteral("Insert RESET Jumper and pull same time when clicking OK"),
                            ui::Prompter::Icon::Information);
    else
        vorn::sendLine("9980=0");  // the firmware restarts into its boot loader
    delayMs(150);
    if (vorn::linkChip && vorn::linkChip->fconnected) vorn::linkChip->closeDevice();
    vorn::connected = false;
    ui->DeviceView->setText(QStringLiteral("(in use by AVRdude)"));
    logLine(QStringLiteral("Flash \u00B4file: ") + flashPath);
    logLine(QStringLiteral("EEPROM file: ") + eepromPath);
    repaint();

    const ToolRun run =
        runTool(avrdude, bootLoaderArguments(ftdiComPort, flashPath, eepromPath), false);
    // The output window is gone with the run: what went wrong stays here.
    if (!run.outcome.succeeded()) {
        const QString last = lastOutputLine(run.output);
        logLine(QStringLiteral("##### Error: AVRdude ") +
                QString::fromStdString(describeOutcome(run.outcome)) +
                (last.isEmpty() ? QString() : QStringLiteral(": ") + last));
    }

    delayMs(1000);
    markBusy();
    if (fpgaNeedsUpdate()) promptRemoveConfDis();
    std::string message;
    if (ftdiDeviceIndex >= 0 && uint32_t(ftdiDeviceIndex) < vorn::deviceCount)
        vorn::connectDevice(ftdiDeviceIndex, message);
    if (!vorn::connected) {
        logLine(QStringLiteral("##### Error: Cannot reopen the FTDI device after the AVR update; "
                               "check the cable and press Device."));
        return;
    }
    readBoardInfo(false);
    const auto& entry = vorn::deviceTable[size_t(ftdiDeviceIndex)];
    ui->DeviceView->setText(latin1(entry.serial) + QStringLiteral(", ") +
                            latin1(entry.description) + QStringLiteral(" on COM") +
                            QString::number(ftdiComPort));
    markBusy();
    waitBoardReady();
    readBoardInfo(false);
    if (run.outcome.succeeded())
        logLine(QStringLiteral("Click <Finalize> to set Factory Defaults"));
    else
        logLine(QStringLiteral("##### Error: AVR update failed; repeat it before finalizing."));
    m_prompter->playSound(programFolder + QStringLiteral("ding.wav"));
}

}  // namespace vorn::finalize
