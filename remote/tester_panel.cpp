// TesterCore: the panel page's exchanges (a control's change action, Read
// Panel, Send Panel) and a single row read or sent from the grid.

#include "link/host.h"
#include "link/vorn_com.h"
#include "remote/tester_core.h"

namespace vorn::remote {

namespace {
// Pauses after a single change (plain sleeps on the job's thread).
constexpr uint32_t sliderPauseMs = 5;
constexpr uint32_t switchPauseMs = 10;
constexpr uint32_t checkPauseMs = 10;
constexpr uint32_t organTypePauseMs = 100;
constexpr uint32_t vibratoPauseMs = 10;
// Inside Send Panel.
constexpr uint32_t sendPanelOrganTypeWaitMs = 500;
constexpr uint32_t sendPanelSliderPauseMs = 10;
constexpr uint32_t sendPanelEndWaitMs = 100;
// The progress bar of Read and Send Panel starts here.
constexpr int panelProgressBase = 30;

uint32_t pauseAfter(PanelParam::Kind kind) {
    switch (kind) {
        case PanelParam::Slider:
            return sliderPauseMs;
        case PanelParam::Switch:
            return switchPauseMs;
        case PanelParam::Check:
            return checkPauseMs;
    }
    return 0;
}
}  // namespace

// ---- change actions -------------------------------------------------------------

void TesterCore::panelChange(PanelParam::Kind kind, int32_t number, int32_t value) {
    const bool send = m_link.connected && !holdBackWhileCoreDrops();
    if (send) m_link.setParam(number, value, false, false);
    // The table's row of the parameter follows: on board once sent (these
    // lines get no acknowledgement), changed here while not sent.
    m_face.panelToTable(number, value, send ? SyncMark::OnBoard : SyncMark::Changed);
    host().sleepMs(pauseAfter(kind));
}

void TesterCore::selectorChange(int32_t number, int32_t value) {
    const bool send = m_link.connected && !holdBackWhileCoreDrops();
    if (send) m_link.setParam(number, value, false, false);
    m_face.panelToTable(number, value, send ? SyncMark::OnBoard : SyncMark::Changed);
    if (number == organTypeParam) host().sleepMs(organTypePauseMs);
    if (number == vibratoParam) host().sleepMs(vibratoPauseMs);
}

// ---- the whole panel ------------------------------------------------------------

bool TesterCore::panelStepEnds(const QString& what, const std::vector<PanelParam>& panel, size_t i,
                               const QString& notDone, bool askAdapter) {
    keepAnswering(int32_t(i));
    if (askAdapter && m_link.gone()) linkGone();
    // Closed meanwhile (the user pressed Close, or the cable went): every
    // further exchange would only wait for its time-out.
    if (!m_link.connected) {
        m_face.logLine(QStringLiteral("##### Warning: ") + what +
                       QStringLiteral(" stopped: the connection was closed."));
        m_face.progress(0);
        return true;
    }
    if (!m_stopRequested.load()) return false;
    logStoppedByUser(what,
                     QStringLiteral("parameter %1 (control %2 of %3)")
                         .arg(panel[i].number)
                         .arg(i + 1)
                         .arg(panel.size()),
                     notDone);
    m_face.consolePoll(true);
    m_face.progress(0);
    return true;
}

void TesterCore::readPanel(const std::vector<PanelParam>& panel) {
    const QString what = QStringLiteral("Read Panel");
    if (refusedDuringTransfer(what)) return;
    m_face.progressRange(int(panel.size()) + panelProgressBase);
    if (m_link.connected && !refusedWhileCoreDrops(what)) {
        beginTransfer(what);
        const Running running{*this};
        m_face.progress(panelProgressBase);
        m_face.consolePoll(false);
        // Selectors take the value without a send.
        for (const int32_t number : {organTypeParam, vibratoParam}) {
            std::string reply;
            m_link.queryParamFor(number, reply);
            const int32_t v = m_link.replyInt(reply);
            m_face.selectorRead(number, v);
            if (v >= 0) m_face.panelToTable(number, v, SyncMark::OnBoard);
        }
        int unanswered = 0;
        for (size_t i = 0; i < panel.size(); ++i) {
            const PanelParam& c = panel[i];
            std::string reply;
            m_link.queryParamFor(c.number, reply);
            // A control whose query timed out keeps what it shows: taken as a
            // value, the time-out mark would move a slider to 0 and its
            // action would write that 0 back to the board.
            const bool answered = reply != vorn::timeoutReply;
            const int32_t v = answered ? m_link.replyInt(reply) : 0;
            if (!answered) ++unanswered;
            // A pulled cable closes the link here, which ends the loop below.
            if (!answered && m_link.gone()) linkGone();
            // The board's value goes to the table first; a slider or box that
            // moves then sends back, and its row shows what it sent.
            if (answered && v >= 0) m_face.panelToTable(c.number, v, SyncMark::OnBoard);
            if (answered) m_face.panelRead(i, v);
            m_face.progress(int(i) + panelProgressBase);
            if (panelStepEnds(what, panel, i,
                              QStringLiteral("the controls after it were not read."), false))
                return;
        }
        m_face.consolePoll(true);
        if (unanswered > 0) {
            m_face.logLine(
                QStringLiteral("##### Warning: %1 Panel Controls did not answer and keep their "
                               "settings.")
                    .arg(unanswered));
        } else {
            m_face.logLine(QStringLiteral("### All Panel Controls read from Vorn."));
        }
    }
    m_face.progress(0);
}

void TesterCore::sendPanel(const std::vector<PanelParam>& panel) {
    const QString what = QStringLiteral("Send Panel");
    if (refusedDuringTransfer(what)) return;
    m_face.progressRange(int(panel.size()) + panelProgressBase);
    if (m_link.connected && !refusedWhileCoreDrops(what)) {
        beginTransfer(what);
        const Running running{*this};
        const int32_t testPort = m_face.selectorValue(testPortParam);
        m_link.setParam(testPortParam, testPort, false, false);
        m_face.panelToTable(testPortParam, testPort, SyncMark::OnBoard);
        m_face.progress(panelProgressBase);
        m_face.consolePoll(false);
        std::string reply;
        // Only a reply naming the control's own parameter acknowledges it.
        QStringList failed;
        const auto acknowledged = [&](int32_t number) {
            const SyncMark mark = markForSetReply(reply, number);
            if (mark == SyncMark::Failed) failed << QString::number(number);
            return mark;
        };
        const int32_t organType = m_face.selectorValue(organTypeParam);
        m_face.showParam(organTypeParam, organType);
        m_link.setParamAckFor(organTypeParam, organType, false, reply);
        m_face.panelToTable(organTypeParam, organType, acknowledged(organTypeParam));
        delayMs(sendPanelOrganTypeWaitMs);
        const int32_t vibrato = m_face.selectorValue(vibratoParam);
        m_face.showParam(vibratoParam, vibrato);
        m_link.setParamAckFor(vibratoParam, vibrato, false, reply);
        m_face.panelToTable(vibratoParam, vibrato, acknowledged(vibratoParam));
        for (size_t i = 0; i < panel.size(); ++i) {
            const PanelParam& c = panel[i];
            const int32_t value = m_face.panelValue(i);
            switch (c.kind) {
                case PanelParam::Switch:
                    m_link.setParamAckFor(c.number, value, false, reply);
                    m_face.showParam(c.number, value);
                    m_face.panelToTable(c.number, value, acknowledged(c.number));
                    break;
                case PanelParam::Check:
                    m_face.showParam(c.number, value);
                    m_link.setParamAckFor(c.number, value, false, reply);
                    m_face.panelToTable(c.number, value, acknowledged(c.number));
                    break;
                case PanelParam::Slider:
                    m_face.showParam(c.number, value);
                    m_link.setParam(c.number, value, false, false);
                    m_face.panelToTable(c.number, value, SyncMark::OnBoard);
                    host().sleepMs(sendPanelSliderPauseMs);
                    break;
            }
            m_face.progress(int(i) + panelProgressBase);
            if (panelStepEnds(what, panel, i,
                              QStringLiteral("the controls after it were not sent."), true))
                return;
        }
        delayMs(sendPanelEndWaitMs);
        m_face.consolePoll(true);
        if (failed.isEmpty())
            m_face.logLine(QStringLiteral("### All Panel Controls sent to Vorn."));
        else
            m_face.logLine(QStringLiteral("##### Warning: Panel Controls sent to Vorn, %1 not "
                                          "acknowledged: %2.")
                               .arg(failed.size())
                               .arg(failed.join(QStringLiteral(", "))));
    }
    m_face.progress(0);
}

// ---- single rows ----------------------------------------------------------------

std::optional<int32_t> TesterCore::readParam(int32_t number) {
    // Asked while the board drops a stopped upload, the query would join the core.
    if (!m_link.connected || coreDropLeftMs() > 0) return std::nullopt;
    std::string reply;
    m_link.queryParamFor(number, reply);
    const int32_t value = m_link.replyInt(reply);
    if (value < 0) return std::nullopt;
    return value;
}

std::optional<std::string> TesterCore::sendParam(int32_t number, int32_t value) {
    if (!m_link.connected || holdBackWhileCoreDrops()) return std::nullopt;
    std::string reply;
    m_link.setParamAckFor(number, value, false, reply);
    return reply;
}

}  // namespace vorn::remote
