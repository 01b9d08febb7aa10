// TForm1: the connection to the board. Connect and Close, the console poll,
// the free command line, Release PROG and Reset Board; the exchanges are the
// core's.

#include <QScopeGuard>
#include <QTimer>
#include <utility>

#include "link/ui/console_tools.h"
#include "link/ui/deviceselect.h"
#include "link/ui/select_connect.h"
#include "link/vorn_com.h"
#include "remote/tform1.h"
#include "ui_vorn_organ_remote_main.h"

namespace vorn::remote {

void TForm1::showError(const QString& text) { prompter().message(text, vorn::ui::Prompter::Icon::Error); }

void TForm1::consolePoll(bool on) {
    if (on)
        Timer1->start();
    else
        Timer1->stop();
}

void TForm1::selectAndConnect() {
    if (m_core.connected()) return;
    selectedDevice = -1;
    m_core.clearTally();
    m_core.aborted = false;
    // Builds the device list, fills the dialog (first row selected), shows it
    // also for a single device and connects the chosen row.
    const vorn::ui::SelectOutcome out = vorn::ui::selectAndConnect(m_link, *m_deviceBox, prompter(), m_preferredSerial);
    logLine(out.listMessage);
    if (out.kind == vorn::ui::SelectOutcome::NoDevice) {
        m_core.reportNoResponse(vorn::ui::noDeviceDetails(m_link.driver()));
        return;
    }
    if (out.index >= 0) {
        selectedDevice = out.index;
        logLine(out.connectMessage);
        if (!out.latencyNotice.empty() && !std::exchange(m_latencyNoticeShown, true))
            logLine(out.latencyNotice);
    }
}

void TForm1::BtnConnectClick() {
    if (m_core.refusedDuringTransfer(QStringLiteral("Connect")) ||
        m_core.refusedWhileCoreDrops(QStringLiteral("Connect")))
        return;
    Timer1->stop();
    ui->Memo1->clear();
    selectAndConnect();
    if (!m_core.connected()) return;
    if (m_core.checkConnection(false)) {
        logLine(QStringLiteral("### Connection to Vorn established."));
        setConnectedLamp(true);
        logLine(QStringLiteral("### Read Params and Panel Controls..."));
        {
            m_panelWaitsForReadPanel = true;
            const auto panelFollowsAgain = qScopeGuard([this] { m_panelWaitsForReadPanel = false; });
            BtnReadAllParamsClick();
        }
        BtnReadPanelClick();
    }
    Timer1->start();
}

void TForm1::CloseBtnClick() {
    m_core.closeLink();
    setConnectedLamp(false);
    logLine(QStringLiteral("### Connection closed."));
    Timer1->stop();
}

void TForm1::Timer1Timer() { m_core.pollConsole(); }

void TForm1::BtnSendCmdClick() {
    if (m_core.refusedDuringTransfer(QStringLiteral("Send Cmd"))) return;
    if (!m_core.connected()) return;
    m_history->add(ui->Edit1->text());
    m_core.sendCommand(ui->Edit1->text().toLatin1().toStdString());
}

void TForm1::BitBtnReleaseClick() {
    if (m_core.refusedDuringTransfer(QStringLiteral("Release PROG"))) return;
    ui->LabelParamSent->setText(QStringLiteral("9996"));
    m_core.queryAndShow(9996);
}

void TForm1::BitBtnResetBoardClick() {
    if (m_core.refusedDuringTransfer(QStringLiteral("Reset Board"))) return;
    ui->LabelParamSent->setText(QStringLiteral("9999"));
    m_core.queryAndShow(9999);
}

}  // namespace vorn::remote
