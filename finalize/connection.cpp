// Opening and closing the link to one board.
#include <QDialog>
#include <QLineEdit>
#include <algorithm>
#include <utility>

#include "link/ui/console_tools.h"
#include "link/ui/deviceselect.h"
#include "link/ui/job_thread.h"
#include "link/ui/select_connect.h"
#include "finalize/job_record.h"
#include "link/vorn_com.h"
#include "finalize/main_window.h"
#include "ui_main_window.h"

namespace vorn::finalize {

void TForm1::BtnRescanClick() {
    startJob([this] { deviceJob(); });
}

// The steps of the device selection (select_connect.h) with the link's on
// the job's worker and the dialog's on the window's thread.
void TForm1::deviceJob() {
    m_jobs.cancelRequested = 0;
    m_face.logLine(QStringLiteral("Open FTDI device..."));
    m_face.markBusy();
    // The chip's COM port is the one whose state changes once the chip is
    // opened, so the ports are looked at before anything is opened.
    m_jobs.comProbeSnapshot = snapshotComPorts(m_link);

    std::string listMessage;
    m_link.createDeviceList(listMessage);
    const int listed =
        m_link.linkChip ? int(std::min<uint32_t>(m_link.deviceCount, vorn::deviceTableSize)) : 0;
    if (listed == 0) {
        // What was looked for and the likely reason follow the usual words.
        const QString details = ui::noDeviceDetails(m_link.driver());
        m_face.ding();
        ui::onWindowThread(this, [&] {
            m_deviceselectbox->clearDevices();
            m_prompter->message(QStringLiteral("No FTDI cable or Vorn USB extension found!") +
                                    (details.isEmpty() ? QString() : QStringLiteral("\n\n") + details),
                                ui::Prompter::Icon::Information);
        });
        return;
    }
    // The worker waits while the dialog is shown: the table it lists stays
    // as it is.
    int row = -1;
    ui::onWindowThread(this, [&] {
        ui::fillDeviceDialog(m_link, *m_deviceselectbox, m_settings.preferredSerial);
        const int result = m_prompter->execDialog(*m_deviceselectbox);
        row = result == QDialog::Accepted ? m_deviceselectbox->selectedRow() : -1;
    });
    if (row < 0 || row >= listed) return;
    m_jobs.ftdiDeviceIndex = row;
    std::string connectMessage;
    m_link.connectDevice(row, connectMessage);
    if (!m_link.connected) return;
    const std::string latencyNotice =
        slowLatencyNotice(m_link.driver(), m_link.deviceTable[size_t(row)].serial);

    ui::postToWindowThread(this, [this, row] { ui->EditFTDIdevice->setText(QString::number(row)); });
    // The link is open whatever the readout meets: should a reply be
    // unreadable, the window still offers Close and "Reset Vorn".
    auto showOpen = [this](bool answered) {
        ui::postToWindowThread(this, [this, answered, port = m_jobs.ftdiComPort] {
            ui->EditFTDIcom->setText(QString::number(port));
            if (answered) showLinkOpen();
        });
    };
    bool answered = false;
    try {
        // A board found: its readout is a job of its own in the log.
        JobRecorder rec(m_jobs, QStringLiteral("readout"), QStringLiteral("board check"));
        rec.forgetVersionsBefore();
        JobOutcome greeting;
        try {
            greeting = m_jobs.greetBoard();
        } catch (const std::exception& e) {
            rec.finishThrown(QString::fromLocal8Bit(e.what()));
            throw;
        }
        rec.finish(greeting);
        // Stopped with the link open, the window still offers what an open
        // link allows (Close, "Reset Vorn").
        answered = greeting.result == JobResult::Done || greeting.result == JobResult::Cancelled;
    } catch (...) {
        showOpen(true);
        throw;
    }
    showOpen(answered);
    // After the greeting, which starts the console afresh.
    if (!latencyNotice.empty() && !std::exchange(m_latencyNoticeShown, true))
        m_face.logLine(QString::fromLatin1(latencyNotice.c_str()));
}

void TForm1::BtnCloseClick() {
    startJob([this] { m_jobs.closeLink(); });
}

}  // namespace vorn::finalize
