// Opening and closing the link to one board.
#include <QLineEdit>
#include <utility>

#include "link/ui/console_tools.h"
#include "link/ui/deviceselect.h"
#include "link/ui/select_connect.h"
#include "finalize/job_record.h"
#include "link/vorn_com.h"
#include "finalize/main_window.h"
#include "ui_main_window.h"

namespace vorn::finalize {

void TForm1::BtnRescanClick() {
    cancelRequested = 0;
    logLine(QStringLiteral("Open FTDI device..."));
    markBusy();
    // The chip's COM port is the one whose state changes once the chip is
    // opened, so the ports are looked at before anything is opened.
    comProbeSnapshot = snapshotComPorts(m_link);

    const ui::SelectOutcome out =
        ui::selectAndConnect(m_link, *m_deviceselectbox, *m_prompter, m_settings.preferredSerial);
    if (out.kind == ui::SelectOutcome::NoDevice) {
        ding();
        // What was looked for and the likely reason follow the usual words.
        const QString details = ui::noDeviceDetails(m_link.driver());
        m_prompter->message(QStringLiteral("No FTDI cable or Vorn USB extension found!") +
                                (details.isEmpty() ? QString() : QStringLiteral("\n\n") + details),
                            ui::Prompter::Icon::Information);
        return;
    }
    if (out.kind == ui::SelectOutcome::Cancelled) return;
    ftdiDeviceIndex = out.index;
    if (!m_link.connected) return;

    ui->EditFTDIdevice->setText(QString::number(ftdiDeviceIndex));
    // The link is open whatever the readout meets: should a reply be
    // unreadable, the window still offers Close and "Reset Vorn".
    bool answered = false;
    try {
        // A board found: its readout is a job of its own in the log.
        JobRecorder rec(m_jobs, QStringLiteral("readout"), QStringLiteral("board check"));
        rec.forgetVersionsBefore();
        try {
            answered = m_jobs.greetBoard();
        } catch (const std::exception& e) {
            rec.finishThrown(QString::fromLocal8Bit(e.what()));
            throw;
        }
        rec.finish(answered ? JobResult::Done : JobResult::NoAnswer);
    } catch (...) {
        ui->EditFTDIcom->setText(QString::number(ftdiComPort));
        showLinkOpen();
        throw;
    }
    ui->EditFTDIcom->setText(QString::number(ftdiComPort));
    if (answered) showLinkOpen();
    // After the greeting, which starts the console afresh.
    if (!out.latencyNotice.empty() && !std::exchange(m_latencyNoticeShown, true))
        logLine(QString::fromLatin1(out.latencyNotice.c_str()));
}

void TForm1::BtnCloseClick() { m_jobs.closeLink(); }

}  // namespace vorn::finalize
