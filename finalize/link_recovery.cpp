// The link after programming: dropping it, telling the operator that the
// cable does not answer, reopening the remembered device, and checking that
// the board is back.
#include <QLineEdit>

#include "link/vorn_com.h"
#include "main_window.h"
#include "ui_main_window.h"

namespace vorn::finalize {

namespace {
QString latin1(const std::string& s) { return QString::fromLatin1(s.data(), qsizetype(s.size())); }
}  // namespace

// Each error raises the shared tally by one and replaces the remembered code, so callers see how
// many errors there were and only the latest one.
void TForm1::recordError(uint8_t code) {
    ++vorn::errorCount;
    vorn::lastError = code;
}

// The chip is closed only when both the flag and the chip call it open; the flag is cleared and
// the view reset either way.
void TForm1::dropLink() {
    if (vorn::connected && vorn::linkChip && vorn::linkChip->fconnected)
        vorn::linkChip->closeDevice();
    vorn::connected = false;
    ui->DeviceView->setText(QStringLiteral("(not selected)"));
}

void TForm1::reportNoResponse() {
    dropLink();
    m_prompter->playSound(programFolder + QStringLiteral("ding.wav"));
    logLine(QStringLiteral("##### Error: No response from FTDI cable or Vorn USB extension!"));
    m_prompter->message(
        QStringLiteral("No response from FTDI cable or Vorn USB extension!\r"
                       "Power off Vorn and unplug USB cable from PC. Wait 5 seconds.\r"
                       "Reconnect USB, power up Vorn and click OK."),
        ui::Prompter::Icon::Error);
    // Forgets the COM port, so the next view of an open link cannot show the old one.
    ftdiComPort = -1;
    recordError(vorn::ComErr);
}

void TForm1::reconnectLink() {
    // An open link is left alone, so its error tally is not cleared.
    if (vorn::connected) return;
    vorn::lastError = vorn::noErr;
    vorn::errorCount = 0;
    markBusy();
    std::string message;
    // The list is rebuilt first, so the bounds check below uses the adapters present now.
    vorn::createDeviceList(message);
    // Only a device chosen in this run can be reopened; the list is looked
    // up only within its bounds.
    if (ftdiDeviceIndex < 0 || uint32_t(ftdiDeviceIndex) >= vorn::deviceCount) {
        // With index -1 the operator is told no device was chosen; with index 3 and a count of 2,
        // that device #3 is gone.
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
    vorn::connectDevice(ftdiDeviceIndex, message);
    if (vorn::connected) {
        ui->DeviceView->setText(latin1(vorn::deviceTable[size_t(ftdiDeviceIndex)].description) +
                                QStringLiteral(" on COM") + QString::number(ftdiComPort));
        markBusy();
    } else {
        reportNoResponse();
    }
}

// Returns true only if the link reopened, the board answered and no cancel was requested by the
// end.
bool TForm1::reconnectAndCheck(bool waitFirst) {
    reconnectLink();
    bool result = false;
    if (vorn::connected) {
        if (waitFirst) waitBoardReady();
        if (boardAlive()) {
            result = true;
            markBusy();
            readBoardInfo(false);
        }
        // Any error since the reset in reconnectLink, from the wait or the readout, drops the link
        // and prompts the operator.
        if (vorn::lastError != vorn::noErr) reportNoResponse();
    }
    if (cancelRequested) result = false;
    return result;
}

}  // namespace vorn::finalize
