// TesterCore: the connection, the ready wait, the console poll and command
// line, and the bookkeeping of a running transfer.

#include "remote/tester_core.h"

#include <utility>

#include "link/board_ops.h"
#include "link/host.h"
#include "link/longword_file.h"
#include "link/vorn_com.h"
#include "link/wire_trace.h"

namespace vorn::remote {

namespace {
// Used only to name the ready query, as the number followed by "?", in the not-ready message
// below.
constexpr int32_t readyQuery = vorn::readyParam;
// The command line waits this long for the board's reply.
constexpr uint32_t commandReplyMs = 1000;
// The console poll takes what arrived within this long.
constexpr uint32_t consolePollMs = 15;

// A reply shown in a message: its line end taken off, control bytes visible.
QString shownReply(std::string reply) {
    while (!reply.empty() && (reply.back() == '\r' || reply.back() == '\n')) reply.pop_back();
    // Trailing CR and LF are stripped, however many and in any order, before visibleBytes sees the
    // rest, so a reply's own line end never shows in the message.
    return QString::fromStdString(vorn::visibleBytes(reply));
}
}  // namespace

TesterCore::TesterCore(Link& link, TesterFace& face) : m_link(link), m_face(face) {
    // The link's reads end early only while a ReadsEndOnClose lives and a close was requested; a
    // transfer's row reads never set m_readsEndOnClose, so they run whole.
    m_link.setStopTest([this] { return m_readsEndOnClose && m_closeRequested.load(); });
}

// The stop test captures this, so it is removed before the core goes away.
TesterCore::~TesterCore() { m_link.setStopTest(nullptr); }

// Only a read that the stop test ended counts: the requested close is carried out here, on the
// job's thread, and the caller drops the empty reply instead of showing it or taking it for the
// board's silence.
bool TesterCore::closedDuringReply() {
    if (!m_link.lastReplyStopped()) return false;
    closeIfRequested();
    return true;
}

bool TesterCore::connected() const {
    return m_link.connected;
}

void TesterCore::clearTally() { m_link.clearTally(); }

void TesterCore::delayMs(uint32_t ms) {
    // A requested close only ends the pause early; the link itself is closed by the next
    // closeIfRequested.
    host().waitMs(ms, [this] { return m_closeRequested.load(); });
}

void TesterCore::closeIfRequested() {
    // closeLink clears m_closeRequested, so each request closes the link at most once.
    if (m_closeRequested.load()) closeLink();
}

QString TesterCore::unreadyReplyText() const {
    // A time-out is the usual silence; anything else means the board talks
    // but not as it should, and the operator needs to see what it said.
    if (m_lastReadyReply == vorn::timeoutReply || saysReady(m_lastReadyReply)) return {};
    return QStringLiteral(
               "Vorn answered \"%1\" to the ready query %2?, which is not its ready reply.")
        .arg(shownReply(m_lastReadyReply))
        .arg(readyQuery);
}

// A reply that is not a time-out means the board answered: false. A time-out on an already closed
// link is true without closing again. Otherwise it is true only when linkGoneAfter judges the
// adapter gone, and a board that is merely silent gives false.
bool TesterCore::adapterWentAway(const std::string& reply) {
    if (reply != vorn::timeoutReply) return false;
    if (!m_link.connected) return true;
    if (!vorn::linkGoneAfter(m_link, reply)) return false;
    linkGone();
    return true;
}

void TesterCore::waitBoardReady() {
    const ReadsEndOnClose cut(*this);
    // Closed meanwhile (or Close asked for): nothing more is asked.
    const ReadyResult w = vorn::waitForReady(
        m_link, vorn::readyPolicy, [this] { return closeIfRequested(), !m_link.connected; },
        [this](const std::string& reply) { m_lastReadyReply = reply; });
    // The last reply is kept and the link closed before the abort is handled below.
    if (w.end == WaitEnd::LinkLost) {
        m_lastReadyReply = w.reply;
        linkGone();
    }
    if (w.end == WaitEnd::Done) return;
    // Every end but Done sets aborted, including a lost link or a close; only a link that is still
    // connected gets the warning and a recorded ComErr.
    aborted = true;
    // The console says the adapter went away; no time-out to report.
    if (!m_link.connected) return;
    m_face.logLine(QStringLiteral("### Warning: No response or process timed out"));
    if (const QString what = unreadyReplyText(); !what.isEmpty())
        m_face.logLine(QStringLiteral("### ") + what);
    m_link.recordError(vorn::ComErr);
}

// The same wait with testerAlivePolicy and no console warning; only a time-out records ComErr,
// which checkConnection then reports.
bool TesterCore::boardAlive() {
    const ReadsEndOnClose cut(*this);
    const ReadyResult w = vorn::waitForReady(
        m_link, vorn::testerAlivePolicy, [this] { return closeIfRequested(), !m_link.connected; },
        [this](const std::string& reply) { m_lastReadyReply = reply; });
    if (w.end == WaitEnd::LinkLost) {
        m_lastReadyReply = w.reply;
        linkGone();
    }
    if (w.ready()) return true;
    if (w.end == WaitEnd::TimedOut) m_link.recordError(vorn::ComErr);
    return false;
}

void TesterCore::readBoardInfo() {
    waitBoardReady();
    if (aborted) return;
    const ReadsEndOnClose cut(*this);
    m_face.logLine(QStringLiteral("### Read info from board..."));
    // Returning false ends the readout on a close or a lost adapter; then the second ready wait
    // and the closing blank line are skipped.
    const bool all = vorn::readBoardInfo(m_link, [this](int32_t, const std::string& reply) {
        if (closedDuringReply() || adapterWentAway(reply)) return false;
        m_face.boardLine(reply);
        return true;
    });
    if (!all) return;
    waitBoardReady();
    if (!m_link.connected) return;
    m_face.logLine(QString());
}

bool TesterCore::checkConnection(bool waitFirst) {
    if (!m_link.connected) return false;
    // Both refusals come before anything is sent.
    if (refusedWhileCoreDrops(QStringLiteral("Connect"))) return false;
    if (waitFirst) waitBoardReady();
    const bool alive = boardAlive();
    if (alive) readBoardInfo();
    // The report follows the link's recorded error, not `alive`, so a time-out in the readout's
    // ready waits is reported too.
    if (m_link.lastError != vorn::noErr) reportNoResponse(unreadyReplyText());
    return alive && m_link.connected;
}

void TesterCore::closeLink() {
    // aborted and the close request are cleared before closing, so the next connection starts
    // without them.
    aborted = false;
    m_closeRequested = false;
    m_link.close();
}

void TesterCore::releaseLink() {
    closeLink();
    m_link.release();
}

void TesterCore::reportNoResponse(const QString& details) {
    // An adapter that opened tells a silent board from a missing cable.
    aborted = false;
    // The answer picks the extra note that tells a silent board from a missing cable.
    const bool adapterOpened = vorn::noResponse(m_link);
    m_face.logLine(QStringLiteral("##### Error: No response from interface! #####"));
    m_face.showError(QStringLiteral("No response from FTDI cable or Vorn USB extension!\n"
                                    "Power off Vorn and unplug USB cable from PC. Wait 5 seconds.\n"
                                    "Reconnect USB, power up Vorn and click OK.") +
                     (adapterOpened ? QStringLiteral("\n\n") + QLatin1String(vorn::silentBoardNote)
                                    : QString()) +
                     (details.isEmpty() ? QString() : QStringLiteral("\n\n") + details));
}

void TesterCore::linkGone() {
    // When the link is not connected the face hears nothing, so a lost adapter is announced only
    // while the link was open.
    if (!m_link.connected) return;
    m_face.adapterGone();
    closeLink();
    m_face.linkClosed();
}

// ---- the console ------------------------------------------------------------------

void TesterCore::pollConsole() {
    if (!m_link.connected) return;
    std::string reply;
    const ReadsEndOnClose cut(*this);
    m_link.readReply(consolePollMs, reply);
    if (closedDuringReply()) return;
    // A read of consolePollMs that brought nothing is the usual case; only then is the adapter
    // asked whether it went away.
    if (reply != vorn::timeoutReply) {
        m_face.boardLine(reply);
    } else if (m_link.gone()) {
        // Once: the link closes here, so the next passes return above.
        linkGone();
    }
}

void TesterCore::sendCommand(const std::string& latin1) {
    if (!m_link.connected) return;
    if (refusedWhileCoreDrops(QStringLiteral("Send Cmd"))) return;
    std::string reply;
    const ReadsEndOnClose cut(*this);
    m_link.transact(latin1, commandReplyMs, reply);
    if (closedDuringReply()) return;
    // A reply that is only the time-out marker is still shown, so a command without an answer is
    // visible.
    m_face.boardLine(reply);
}

void TesterCore::queryAndShow(int32_t number) {
    if (!m_link.connected) return;
    // Any number other than 9996 is named Reset Board in the refusal.
    if (refusedWhileCoreDrops(number == 9996 ? QStringLiteral("Release PROG")
                                             : QStringLiteral("Reset Board")))
        return;
    std::string reply;
    const ReadsEndOnClose cut(*this);
    m_link.queryParam(number, reply);
    if (closedDuringReply()) return;
    m_face.boardLine(reply);
}

// ---- a running transfer -----------------------------------------------------------

bool TesterCore::refusedDuringTransfer(const QString& action) {
    // A non-empty m_transfer is what marks a transfer as running.
    if (m_transfer.isEmpty()) return false;
    m_face.logLine(
        QStringLiteral("### %1 refused: %2 is running. Wait for it, or press Stop (Esc) first.")
            .arg(action, m_transfer));
    return true;
}

bool TesterCore::beginTransfer(const QString& what) {
    if (refusedDuringTransfer(what)) return false;
    // The stop request and the counters are reset only once the transfer is accepted, so a refused
    // start leaves the running one's state alone.
    m_transfer = what;
    m_stopRequested = false;
    m_transferRow = 0;
    m_lateReplies = 0;
    m_rowsSent = 0;
    m_notAcknowledged.clear();
    m_face.transferRunning(true);
    return true;
}

void TesterCore::endTransfer() {
    // Runs from Running's destructor, so every exit from a transfer clears the name and the face's
    // running state.
    m_transfer.clear();
    m_stopRequested = false;
    m_face.transferRunning(false);
}

uint32_t TesterCore::coreDropLeftMs() const {
    const uint64_t now = host().nowUs();
    const uint64_t droppedAt = m_coreDroppedAtUs.load();
    // A time of 0 (no upload stopped) or one already past gives 0.
    if (droppedAt <= now) return 0;
    // Rounded up: 1500 µs left gives (1500 + 999) / 1000 = 2 ms, and 1 µs left still gives 1 ms
    // rather than 0.
    return uint32_t((droppedAt - now + 999) / 1000);
}

bool TesterCore::refusedWhileCoreDrops(const QString& action) {
    const uint32_t left = coreDropLeftMs();
    if (left == 0) return false;
    // Shown in seconds with one decimal: 2500 ms left reads "2.5 s".
    m_face.logLine(QStringLiteral("### %1 refused: Vorn still takes every byte as part of the "
                                  "stopped upload and drops it in %2 s. Run it again then.")
                       .arg(action)
                       .arg(double(left) / 1000, 0, 'f', 1));
    return true;
}

bool TesterCore::holdBackWhileCoreDrops() {
    const uint32_t left = coreDropLeftMs();
    if (left == 0) {
        // Reset once the wait is over, so the next wait is announced again.
        m_holdBackSaid = false;
        return false;
    }
    // std::exchange answers the old flag, so only the first hold-back of a wait logs its line.
    if (!std::exchange(m_holdBackSaid, true))
        m_face.logLine(QStringLiteral("### Not sent while Vorn drops the stopped upload (%1 s): "
                                      "the value stays changed here; Send Changed sends it later.")
                           .arg(double(left) / 1000, 0, 'f', 1));
    return true;
}

void TesterCore::requestStop() {
    // Taken only by a transfer: the next one starts without it.
    m_stopRequested = true;
}

void TesterCore::requestClose() { m_closeRequested = true; }

bool TesterCore::keepAnswering(int32_t row) {
    // The row is kept first, so a stop can say where the transfer ended.
    m_transferRow = row;
    host().waitPass();
    closeIfRequested();
    // True ends the transfer: a Stop, or a link closed by the request just carried out or earlier.
    return m_stopRequested.load() || !m_link.connected;
}

void TesterCore::logStoppedByUser(const QString& what, const QString& where, const QString& rest) {
    // The arguments fill the line in order: the transfer, where it stopped, then the rest of the
    // sentence.
    m_face.logLine(
        QStringLiteral("### %1 stopped by the user after %2; %3").arg(what, where, rest));
}

}  // namespace vorn::remote
