// Opening and closing the link to one board.
#include "link/ui/console_tools.h"
#include "link/ui/deviceselect.h"
#include "link/ui/select_connect.h"
#include "link/vorn_com.h"
#include "main_window.h"
#include "ui_main_window.h"

namespace vorn::finalize {

namespace {
constexpr int32_t comPortsProbed = 32;

QString latin1(const std::string& s) { return QString::fromLatin1(s.data(), qsizetype(s.size())); }
}  // namespace

int32_t TForm1::changedComPort() const {
    for (int32_t n = 0; n < comPortsProbed; ++n)
        if (vorn::probeComPort(n) != comProbeSnapshot[size_t(n)]) return n;
    return -1;
}

void TForm1::BtnRescanClick() {
    cancelRequested = 0;
    logLine(QStringLiteral("Open FTDI device..."));
    markBusy();
    // The chip's COM port is the one whose state changes once the chip is
    // opened, so the ports are looked at before anything is opened.
    for (int32_t n = 0; n < comPortsProbed; ++n) comProbeSnapshot[size_t(n)] = vorn::probeComPort(n);

    const ui::SelectOutcome out =
        ui::selectAndConnect(*m_deviceselectbox, *m_prompter, m_settings.preferredSerial);
    if (out.kind == ui::SelectOutcome::NoDevice) {
        m_prompter->playSound(programFolder + QStringLiteral("ding.wav"));
        // What was looked for and the likely reason follow the usual words.
        const QString details = ui::noDeviceDetails();
        m_prompter->message(QStringLiteral("No FTDI cable or Vorn USB extension found!") +
                                (details.isEmpty() ? QString() : QStringLiteral("\n\n") + details),
                            ui::Prompter::Icon::Information);
        return;
    }
    if (out.kind == ui::SelectOutcome::Cancelled) return;
    ftdiDeviceIndex = out.index;
    if (!vorn::connected) return;

    clearConsole();
    ui->EditFTDIdevice->setText(QString::number(ftdiDeviceIndex));
    if (const int32_t port = changedComPort(); port >= 0) ftdiComPort = port;
    logLine(QStringLiteral("Using FTDI Device #") + QString::number(ftdiDeviceIndex) +
            QStringLiteral(" on COM port #") + QString::number(ftdiComPort));
    logLine(QString());
    const auto& entry = vorn::deviceTable[size_t(ftdiDeviceIndex)];
    ui->DeviceView->setText(latin1(entry.serial) + QStringLiteral(" - ") +
                            latin1(entry.description) + QStringLiteral(" on COM") +
                            QString::number(ftdiComPort));
    ui->EditFTDIcom->setText(QString::number(ftdiComPort));

    if (boardAlive()) {
        // The link is open whatever the readout meets: should a reply be
        // unreadable, the window still offers Close and "Reset Vorn".
        try {
            readBoardInfo(true);
            logBoardSummary();
            markBusy();
        } catch (...) {
            showLinkOpen();
            throw;
        }
        showLinkOpen();
    } else {
        m_prompter->playSound(programFolder + QStringLiteral("ding.wav"));
        logLine(QStringLiteral("No response from Vorn serial port driver!"));
        logLine(QStringLiteral("Vorn Board might be new or empty. Otherwise, "));
        logLine(QStringLiteral("try unplugging USB cable from PC and reconnect."));
        BtnCloseClick();
    }
}

void TForm1::BtnCloseClick() {
    cancelRequested = 0;
    if (vorn::connected && vorn::linkChip) vorn::linkChip->closeDevice();
    vorn::connected = false;
    ui->DeviceView->setText(QStringLiteral("(not selected)"));
    logLine(QStringLiteral("Closed FTDI device. Ready to unplug USB cable from PC."));
    logLine(QString());
    showLinkClosed();
}

}  // namespace vorn::finalize
