// TForm1: the connection to the board. Connect and Close, the console poll,
// the free command line, Release PROG and Reset Board; the exchanges are the
// core's, on the board work's worker.

#include <QLineEdit>
#include <QTimer>
#include <tuple>
#include <utility>

#include "link/ui/console_tools.h"
#include "link/ui/deviceselect.h"
#include "link/ui/guard.h"
#include "link/ui/job_thread.h"
#include "link/ui/select_connect.h"
#include "link/vorn_com.h"
#include "remote/param_grid_model.h"
#include "remote/tform1.h"
#include "ui_vorn_organ_remote_main.h"

namespace vorn::remote {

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
    const auto connectAction = boardAction(
        QStringLiteral("Connect"),
        [this]() -> Job {
            if (m_core.refusedWhileCoreDrops(QStringLiteral("Connect"))) return {};
            Timer1->stop();
            ui->Memo1->clear();
            // The device list and the dialog are the window's; the adapter
            // opens at once. The board's checks and reads run on the worker.
            selectAndConnect();
            if (!m_core.connected()) return {};
            return {[this, panel = panelParams()] { connectJob(panel); },
                    [this](bool completed) {
                        m_keepTyped = false;
                        m_panelWaitsForReadPanel = false;
                        m_keptDiffer.clear();
                        if (completed) Timer1->start();
                    }};
        },
        true);
    connectAction();
}

void TForm1::connectJob(const std::vector<PanelParam>& panel) {
    if (!m_core.checkConnection(false)) return;
    ParamTable table;
    auto before = std::make_shared<ParamGridModel::Snapshot>();
    vorn::ui::onWindowThread(this, [&] {
        logLine(QStringLiteral("### Connection to Vorn established."));
        setConnectedLamp(true);
        logLine(QStringLiteral("### Read Params and Panel Controls..."));
        askKeepTyped();
        m_panelWaitsForReadPanel = true;
        *before = m_grid->snapshot();
        table = m_grid->table();
    });
    const TransferEnd end = m_core.readAll(table);
    vorn::ui::onWindowThread(this, [&] {
        m_panelWaitsForReadPanel = false;
        pushTableStep(QStringLiteral("Read All Params"), std::move(*before));
        // Stop ends the whole sequence: Read Panel would write the moved
        // sliders back to the board.
        if (end == TransferEnd::Stopped)
            logLine(
                QStringLiteral("### Connect stopped: the Panel Controls were not read and "
                               "nothing was sent to Vorn."));
    });
    if (end != TransferEnd::Stopped && m_core.connected()) m_core.readPanel(panel);
    vorn::ui::onWindowThread(this, [&] {
        if (!m_keepTyped) return;
        logLine(QStringLiteral("### Kept %1 Parameters changed here; %2 of them differ from Vorn%3")
                    .arg(rowsChangedHere())
                    .arg(m_keptDiffer.size())
                    .arg(m_keptDiffer.empty() ? QStringLiteral(".") : QStringLiteral(":")));
        for (const auto& [row, line] : m_keptDiffer) logLine(line);
        m_keptDiffer.clear();
    });
}

void TForm1::askKeepTyped() {
    m_keptDiffer.clear();
    m_keepTyped = false;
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
}

void TForm1::CloseBtnClick() {
    if (m_work.busy()) {
        // The job closes the link at its next pass; the step makes sure it
        // is closed once the job has ended, whatever it ran.
        m_core.requestClose();
        m_linkOpenInJob = false;
        m_work.whenFree({}, [this] { m_core.closeLink(); });
    } else {
        m_core.closeLink();
    }
    setConnectedLamp(false);
    logLine(QStringLiteral("### Connection closed."));
    Timer1->stop();
}

void TForm1::Timer1Timer() {
    // A poll that would wait behind other work is not needed: the next comes
    // 25 ms later.
    if (m_work.busy() || !m_link.connected) return;
    m_work.whenFree({}, [this] { runJob([this] { m_core.pollConsole(); }); });
}

void TForm1::connectLinkActions() {
    const auto sendCommand = boardAction(QStringLiteral("Send Cmd"), [this]() -> Job {
        if (!m_core.connected()) return {};
        m_history->add(ui->Edit1->text());
        return {[this, line = ui->Edit1->text().toLatin1().toStdString()] {
            m_core.sendCommand(line);
        }};
    });
    onClick(ui->BtnSendCmd, sendCommand);
    // Enter on the command line sends it, as the button beside it does.
    connect(ui->Edit1, &QLineEdit::returnPressed, this,
            [this, sendCommand] { vorn::ui::runGuarded(prompter(), sendCommand); });
    // The query buttons: the label shows what was asked.
    for (const auto& [button, name, number] :
         {std::tuple{ui->BitBtnRelease, QStringLiteral("Release PROG"), 9996},
          std::tuple{ui->BitBtnResetBoard, QStringLiteral("Reset Board"), 9999}}) {
        onClick(button, boardAction(name, [this, number]() -> Job {
                    ui->LabelParamSent->setText(QString::number(number));
                    return {[this, number] { m_core.queryAndShow(number); }};
                }));
    }
}

}  // namespace vorn::remote
