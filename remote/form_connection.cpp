// TForm1: the connection to the board. Connect and Close, readiness polling,
// the console poll, the free command line, Release PROG and Reset Board.

#include <QCoreApplication>
#include <QScopeGuard>
#include <QTimer>
#include <utility>

#include "link/host.h"
#include "link/ui/console_tools.h"
#include "link/ui/deviceselect.h"
#include "link/ui/select_connect.h"
#include "link/ready_poll.h"
#include "link/vorn_com.h"
#include "link/wire_trace.h"
#include "remote/tform1.h"
#include "ui_vorn_organ_remote_main.h"

namespace vorn::remote {

namespace {
// Polls of query 253 before waitBoardReady gives up, and before boardAlive does.
constexpr int readyPolls = 25;
constexpr int alivePolls = 3;
constexpr uint32_t readyPauseMs = 250;
constexpr int32_t readyQuery = vorn::readyParam;
using vorn::saysReady;

// A reply shown in a message: its line end taken off, control bytes visible.
QString shownReply(std::string reply) {
    while (!reply.empty() && (reply.back() == '\r' || reply.back() == '\n')) reply.pop_back();
    return QString::fromStdString(vorn::visibleBytes(reply));
}
}  // namespace

QString TForm1::unreadyReplyText() const {
    // A time-out is the usual silence; anything else means the board talks
    // but not as it should, and the operator needs to see what it said.
    if (m_lastReadyReply == vorn::timeoutReply || saysReady(m_lastReadyReply)) return {};
    return QStringLiteral("Vorn answered \"%1\" to the ready query %2?, which is not its ready reply.")
        .arg(shownReply(m_lastReadyReply))
        .arg(readyQuery);
}

// A query that got nothing from an adapter that went away: the link is
// closed (once, with its console line) and nothing more is asked.
bool TForm1::adapterWentAway(const std::string& reply) {
    if (reply != vorn::timeoutReply) return false;
    if (!m_link.connected) return true;
    if (!m_link.gone()) return false;
    linkGone();
    return true;
}

void TForm1::waitBoardReady() {
    const vorn::ReadyPoll r = pollReady(m_link, readyPolls, [this](const std::string& reply) {
        m_lastReadyReply = reply;
        if (adapterWentAway(reply)) return false;
        delayMs(readyPauseMs);
        return true;
    });
    if (r.end == vorn::ReadyPoll::Ready) return;
    aborted = true;
    // The console says the adapter went away; no time-out to report.
    if (!m_link.connected) return;
    logLine(QStringLiteral("### Warning: No response or process timed out"));
    if (const QString what = unreadyReplyText(); !what.isEmpty()) logLine(QStringLiteral("### ") + what);
    m_link.recordError(vorn::ComErr);
}

bool TForm1::boardAlive() {
    std::string reply;
    int count = 0;
    do {
        m_link.queryParam(readyQuery, reply);
        m_lastReadyReply = reply;
        if (adapterWentAway(reply)) return false;
        delayMs(readyPauseMs);
        ++count;
    } while (!saysReady(reply) && count <= alivePolls);
    if (count > alivePolls) {
        m_link.recordError(vorn::ComErr);
        return false;
    }
    return true;
}

void TForm1::readBoardInfo() {
    waitBoardReady();
    if (aborted) return;
    logLine(QStringLiteral("### Read info from board..."));
    std::string reply;
    m_link.queryParam(254, reply);
    if (adapterWentAway(reply)) return;
    logLine(reply);
    m_link.queryParam(3, reply);
    if (adapterWentAway(reply)) return;
    logLine(reply);
    waitBoardReady();
    if (!m_link.connected) return;
    logLine(QString());
}

void TForm1::closeLink() {
    aborted = false;
    m_link.close();
}

void TForm1::reportNoResponse(const QString& details) {
    // An adapter that opened tells a silent board from a missing cable.
    const bool adapterOpened = m_link.connected;
    closeLink();
    logLine(QStringLiteral("##### Error: No response from interface! #####"));
    prompter().message(QStringLiteral("No response from FTDI cable or Vorn USB extension!\n"
                                      "Power off Vorn and unplug USB cable from PC. Wait 5 seconds.\n"
                                      "Reconnect USB, power up Vorn and click OK.") +
                           (adapterOpened ? QStringLiteral("\n\n") + QLatin1String(vorn::silentBoardNote)
                                          : QString()) +
                           (details.isEmpty() ? QString() : QStringLiteral("\n\n") + details),
                       vorn::ui::Prompter::Icon::Error);
    m_link.recordError(vorn::ComErr);
}

void TForm1::selectAndConnect() {
    if (m_link.connected) return;
    selectedDevice = -1;
    m_link.lastError = vorn::noErr;
    m_link.errorCount = 0;
    aborted = false;
    // Builds the device list, fills the dialog (first row selected), shows it
    // also for a single device and connects the chosen row.
    const vorn::ui::SelectOutcome out = vorn::ui::selectAndConnect(m_link, *m_deviceBox, prompter(), m_preferredSerial);
    logLine(out.listMessage);
    if (out.kind == vorn::ui::SelectOutcome::NoDevice) {
        reportNoResponse(vorn::ui::noDeviceDetails(m_link.driver()));
        return;
    }
    if (out.index >= 0) {
        selectedDevice = out.index;
        logLine(out.connectMessage);
        if (!out.latencyNotice.empty() && !std::exchange(m_latencyNoticeShown, true))
            logLine(out.latencyNotice);
    }
}

bool TForm1::checkConnection(bool waitFirst) {
    if (!m_link.connected) return false;
    if (waitFirst) waitBoardReady();
    const bool alive = boardAlive();
    if (alive) readBoardInfo();
    if (m_link.lastError != vorn::noErr) reportNoResponse(unreadyReplyText());
    return alive && m_link.connected;
}

void TForm1::BtnConnectClick() {
    if (refusedDuringTransfer(QStringLiteral("Connect"))) return;
    Timer1->stop();
    ui->Memo1->clear();
    selectAndConnect();
    if (!m_link.connected) return;
    if (checkConnection(false)) {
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
    closeLink();
    setConnectedLamp(false);
    logLine(QStringLiteral("### Connection closed."));
    Timer1->stop();
}

void TForm1::Timer1Timer() {
    if (!m_link.connected) return;
    std::string reply;
    m_link.readReply(15, reply);
    if (reply != vorn::timeoutReply) {
        logLine(reply);
    } else if (m_link.gone()) {
        // Once: the link closes here, so the next ticks return above.
        linkGone();
    }
}

void TForm1::BtnSendCmdClick() {
    if (refusedDuringTransfer(QStringLiteral("Send Cmd"))) return;
    if (!m_link.connected) return;
    m_history->add(ui->Edit1->text());
    std::string reply;
    m_link.transact(ui->Edit1->text().toLatin1().toStdString(), 1000, reply);
    logLine(reply);
}

void TForm1::BitBtnReleaseClick() {
    if (refusedDuringTransfer(QStringLiteral("Release PROG"))) return;
    ui->LabelParamSent->setText(QStringLiteral("9996"));
    if (!m_link.connected) return;
    std::string reply;
    m_link.queryParam(9996, reply);
    logLine(reply);
}

void TForm1::BitBtnResetBoardClick() {
    if (refusedDuringTransfer(QStringLiteral("Reset Board"))) return;
    ui->LabelParamSent->setText(QStringLiteral("9999"));
    if (!m_link.connected) return;
    std::string reply;
    m_link.queryParam(9999, reply);
    logLine(reply);
}

}  // namespace vorn::remote
