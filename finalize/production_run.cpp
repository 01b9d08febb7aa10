// The production run, which takes a freshly assembled board through ISP
// programming to a board that answers, and Finalize, which stores its factory
// defaults and loads its reverb DSP.
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>

#include "avrdude_commands.h"
#include "link/vorn_com.h"
#include "main_window.h"
#include "production_files.h"
#include "ui_main_window.h"

namespace vorn::finalize {

// Checks the production folder as a local 8-bit path with native separators, telling the check
// whether an avrdude path is set. It logs each line of the result and records one FileErr for each
// problem the check counted. It returns true when any file is missing, which callers take as
// "stop".
bool TForm1::checkProductionFiles() {
    const ProductionFileCheck c = checkProductionFolder(
        QDir::toNativeSeparators(programFolder).toLocal8Bit().toStdString(),
        !avrdudePath().isEmpty());
    for (const std::string& line : c.lines) logLine(QString::fromLocal8Bit(line));
    for (int i = 0; i < c.recorded; ++i) recordError(vorn::FileErr);
    return c.anyMissing;
}

// Plays the ding and picks one of three messages, with `middle` set between their first and last
// sentences. With no errors it reports success. When lastError is noErr or SyncErr it reports
// minor errors, and otherwise severe ones. Example: errorCount 2 with lastError SyncErr gives "2
// minor Error(s) of type …". A lastError past the end of errorNames gives an empty type name.
void TForm1::showResultSummary(const QString& middle) {
    m_prompter->playSound(programFolder + QStringLiteral("ding.wav"));
    const QString name = QString::fromLatin1(vorn::lastError < vorn::errorNames.size()
                                                 ? vorn::errorNames[vorn::lastError]
                                                 : "");
    if (vorn::errorCount <= 0) {
        m_prompter->message(QStringLiteral("Operation succesfull.\r") + middle +
                                QStringLiteral("\rVorn board ready for test."),
                            ui::Prompter::Icon::Information);
    } else if (vorn::lastError == vorn::noErr || vorn::lastError == vorn::SyncErr) {
        m_prompter->message(QString::number(vorn::errorCount) +
                                QStringLiteral(" minor Error(s) of type ") + name +
                                QStringLiteral(" occured.\r") + middle +
                                QStringLiteral("\rRepeat procedure if Vorn board fails test."),
                            ui::Prompter::Icon::Warning);
    } else {
        m_prompter->message(QString::number(vorn::errorCount) +
                                QStringLiteral(" severe Error(s) of type ") + name +
                                QStringLiteral(" occured.\r") + middle +
                                QStringLiteral("\rRepeat update procedure."),
                            ui::Prompter::Icon::Error);
    }
}

// The full production run. It needs a connected link and a complete production folder, resets the
// cancel flag and the error tally, then has the operator fit the cables and jumpers before ISP
// programming. After programming it brings the link back, waits for the AVR to boot and reads the
// board's versions twice. It ends with either the jumper-removal prompt or a result summary.
void TForm1::ProdProgClick() {
    if (!vorn::connected) return;
    cancelRequested = 0;
    clearConsole();
    if (checkProductionFiles()) return;
    vorn::lastError = vorn::noErr;
    vorn::errorCount = 0;
    m_prompter->message(QStringLiteral("Connect ISP programming cable to PL1\rand FTDI cable to "
                                       "PL26.\rInsert jumper JP9 on mk4 boards (SWELL).\rInsert "
                                       "jumper JP5 (CONF_DIS) and click OK when done!"),
                        ui::Prompter::Icon::Information);
    // A failed ISP step ends the click with no result summary.
    if (!programByIsp(ui->dd_FirmwareType->currentText(), ui->EditDiamex->text())) return;
    markBusy();
    if (cancelRequested) return;
    // Without a known adapter index or COM port the adapters are rescanned; otherwise the known
    // one is reopened.
    if (!vorn::connected) {
        if (ftdiDeviceIndex < 0 || ftdiComPort < 0)
            BtnRescanClick();
        else
            reconnectLink();
    }
    logLine(QStringLiteral("Waiting for AVR boot... "));
    m_prompter->message(QStringLiteral("Insert jumpers JP7/JP8 after red LED on Vorn went "
                                       "off.Click OK when done.\r"),
                        ui::Prompter::Icon::Information);
    if (reconnectAndCheck(true)) {
        if (cancelRequested) return;
        logBoardSummary();
    } else {
        // Setting cancelRequested makes every readout step below return at once, because
        // readBoardInfo checks it first. The board is therefore not queried again after it failed
        // to answer.
        vorn::lastError = vorn::SyncErr;
        cancelRequested = 1;
        // Said once more at the end, so the console does not stop at a
        // time-out warning the operator may take for a passing one.
        logLine(QStringLiteral("##### Error: Vorn does not respond after programming. Cycle "
                               "power and run the production program again."));
    }
    // Tallied errors at or above TxErr end the run here, before any readout.
    if (vorn::lastError >= vorn::TxErr) {
        showResultSummary(QStringLiteral("Repeat programming procedure."));
        return;
    }
    // Each readout is followed by a cancel check, so a cancel during either one ends the click
    // silently.
    readBoardInfo(false);
    if (cancelRequested) return;
    readBoardInfo(false);
    if (cancelRequested) return;
    logLine(QString());
    // boardAlive is true only when the board answered within its first three asks.
    if (boardAlive()) {
        markBusy();
        logBoardSummary();
        m_prompter->message(QStringLiteral("Operation succesfull. \rRemove jumpers JP5, JP7 and "
                                           "JP8.\rDisconnect ISP programming cable from PL1. "),
                            ui::Prompter::Icon::Information);
    } else {
        // A board that no longer answers is no success, whatever the tally
        // held so far.
        recordError(vorn::SyncErr);
        showResultSummary(QStringLiteral("Vorn does not respond. Cycle power and finalize again."));
    }
}

// Reads the board, then stores the factory defaults. Firmware without the prompt is also sent
// "9960=10!" to move the program into the reverb DSP. Prompt firmware stops after logging the
// summary.
void TForm1::BtnFinalizeClick() {
    cancelRequested = 0;
    logLine(QStringLiteral("Finalizing..."));
    if (!vorn::connected) return;
    readBoardInfo(false);
    markBusy();
    // The commands below go out even when the readout was cancelled.
    cancelRequested = 0;
    logLine(QStringLiteral("Save Factory Defaults..."));
    if (vorn::connected) {
        markBusy();
        // Prompt firmware gets "EPS=9" and other firmware "EPS=9!".
        sendCommandLogged(promptFirmware() ? QStringLiteral("EPS=9") : QStringLiteral("EPS=9!"));
    }
    if (promptFirmware()) {
        // This firmware loads its reverb program by itself.
        logBoardSummary();
        return;
    }
    logLine(QStringLiteral("Program transfer to Reverb DSP..."));
    sendCommandLogged(QStringLiteral("9960=10!"));
}

// Production mode alone decides whether the production, AVR-only and firmware-type controls can be
// used.
void TForm1::ProductionMode1Toggled(bool on) {
    ui->ProdProg->setEnabled(on);
    ui->BtnAVRonly->setEnabled(on);
    ui->dd_FirmwareType->setEnabled(on);
}

}  // namespace vorn::finalize
