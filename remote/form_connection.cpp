// TForm1: the connection to the board. Connect and Close, the console poll,
// the free command line, Release PROG and Reset Board; the exchanges are the
// core's.

#include <QScopeGuard>
#include <QScopedValueRollback>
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
        const QScopedValueRollback keep(m_keepTyped, false);
        TransferEnd end;
        {
            m_panelWaitsForReadPanel = true;
            const auto panelFollowsAgain = qScopeGuard([this] { m_panelWaitsForReadPanel = false; });
            end = connectReadAll();
        }
        // Stop ends the whole sequence: Read Panel would write the moved
        // sliders back to the board.
        if (end == TransferEnd::Stopped) {
            logLine(
                QStringLiteral("### Connect stopped: the Panel Controls were not read and "
                               "nothing was sent to Vorn."));
        } else if (m_core.connected()) {
            BtnReadPanelClick();
        }
        if (m_keepTyped) {
            logLine(
                QStringLiteral("### Kept %1 Parameters changed here; %2 of them differ from Vorn%3")
                    .arg(rowsChangedHere())
                    .arg(m_keptDiffer.size())
                    .arg(m_keptDiffer.empty() ? QStringLiteral(".") : QStringLiteral(":")));
            for (const auto& [row, line] : m_keptDiffer) logLine(line);
            m_keptDiffer.clear();
        }
    }
    Timer1->start();
}

TransferEnd TForm1::connectReadAll() {
    m_keptDiffer.clear();
    const int changed = rowsChangedHere();
    if (changed > 0 && m_grid->table().hasColumn(colValue)) {
        // Asked once: the default keeps what the user made.
        m_keepTyped =
            prompter().ask(QStringLiteral("%1 Parameters of the table hold values that are not on "
                                          "Vorn yet (changed here).\n\n"
                                          "Yes: keep them. Vorn's values are read and shown "
                                          "beside them; Send Changed sends the kept values.\n"
                                          "No: take Vorn's values in their place.")
                               .arg(changed),
                           vorn::ui::Prompter::Answer::Yes, vorn::ui::Prompter::Answer::No,
                           vorn::ui::Prompter::Icon::Question,
                           QStringLiteral("Connect")) == vorn::ui::Prompter::Answer::Yes;
    }
    return readAllAsOneStep();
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
