/*
 * Lets a job on a worker thread drive one station slot's part of the window. Display calls
 * (console lines, versions, progress, records) are queued to the window thread through post and
 * return without waiting. Questions go through m_questions with the slot's name in front, and the
 * adapter is reopened by the slot's serial text. Link loss is handled once, progress updates are
 * thinned, and tool runs are wired to the slot's output window.
 */
#include "finalize/station_face.h"

#include <algorithm>

#include "finalize/finalizer_jobs.h"
#include "finalize/station_questions.h"
#include "finalize/station_slot.h"
#include "link/host.h"
#include "link/ui/console_tools.h"
#include "link/ui/job_thread.h"
#include "link/ui/prompter.h"
#include "link/vorn_com.h"

namespace vorn::finalize {

namespace {
// Any icon other than Warning or Error is shown as Information.
ui::Prompter::Icon promptIcon(JobFace::Icon icon) {
    switch (icon) {
        case JobFace::Icon::Warning:
            return ui::Prompter::Icon::Warning;
        case JobFace::Icon::Error:
            return ui::Prompter::Icon::Error;
        default:
            return ui::Prompter::Icon::Information;
    }
}

QString latin1(const std::string& s) {
    return QString::fromLatin1(s.data(), qsizetype(s.size()));
}
}  // namespace

template <class Fn>
void SlotFace::post(Fn&& fn) const {
    // Queues `fn` to run on the window thread for m_slot and returns without waiting for it.
    ui::postToWindowThread(&m_slot, std::forward<Fn>(fn));
}

void SlotFace::logLine(const QString& text) {
    post([s = &m_slot, text = ui::ownCopy(text)] { s->logLine(text); });
}

void SlotFace::clearConsole() {
    post([s = &m_slot] { s->clearConsole(); });
}

QString SlotFace::consoleText() const {
    QString text;
    // The lambda writes the local `text` by reference, so it is read only after onWindowThread
    // returns.
    ui::onWindowThread(&m_slot, [&] { text = m_slot.consoleText(); });
    return text;
}

void SlotFace::markBusy() {
    post([s = &m_slot] { s->markBusy(); });
}

void SlotFace::linkGone() {
    // Once: the first reader that meets the gone adapter closes the link.
    if (!m_link.connected) return;
    logLine(ui::deviceGoneText(m_link.driver()));
    if (m_jobs) m_jobs->dropLink();
    showLinkClosed();
}

void SlotFace::tell(const QString& text, Icon icon) {
    const QString name = m_slot.name();
    m_questions.ask([&](ui::Prompter& p) {
        p.message(name + QStringLiteral(":\n") + text, promptIcon(icon), name);
    });
}

std::optional<QString> SlotFace::chooseFile(const QString& title, int filterIndex,
                                            const QString& defaultExt) {
    (void)defaultExt;
    // A preset m_chosenFile is returned without asking the operator.
    if (!m_chosenFile.isEmpty()) return m_chosenFile;
    std::optional<QString> chosen;
    const QString name = m_slot.name();
    const QString folder = m_jobs ? m_jobs->programFolder : QString();
    m_questions.ask([&](ui::Prompter& p) {
        chosen = p.openFile(name + QStringLiteral(": ") + title, folder,
                            QStringLiteral("Firmware HEX|vorn*.hex|ScanCore DAT|*.dat|All files|*"),
                            filterIndex == 4 ? 2 : 1);
    });
    return chosen;
}

// Rebuilds the adapter list and connects the first row whose serial matches the slot's, looking at
// no more than deviceTableSize rows. The row is kept in the jobs only when the connect succeeded.
// When no row matches, the link stays as it was.
void SlotFace::chooseDevice() {
    // The slot has one adapter: it is opened again by its serial text.
    std::string message;
    m_link.createDeviceList(message);
    const QString serial = m_slot.serial();
    const uint32_t listed = std::min<uint32_t>(m_link.deviceCount, vorn::deviceTableSize);
    for (uint32_t row = 0; row < listed; ++row) {
        if (latin1(m_link.deviceTable[row].serial) != serial) continue;
        m_link.connectDevice(int32_t(row), message);
        if (m_jobs && m_link.connected) m_jobs->ftdiDeviceIndex = int32_t(row);
        return;
    }
}

void SlotFace::showFirmwareVersion(const QString& text) {
    post([s = &m_slot, text = ui::ownCopy(text)] { s->showFirmwareVersion(text); });
}

void SlotFace::showFpgaVersion(const QString& text) {
    post([s = &m_slot, text = ui::ownCopy(text)] { s->showFpgaVersion(text); });
}

void SlotFace::showScanCore(int index) {
    post([s = &m_slot, index] { s->showScanCore(index); });
}

void SlotFace::showDevice(const QString& text) {
    post([s = &m_slot, text = ui::ownCopy(text)] { s->showDevice(text); });
}

void SlotFace::showLinkClosed() {
    post([s = &m_slot] { s->showDevice(QStringLiteral("(not open)")); });
}

void SlotFace::showProgress(int32_t value, int32_t maximum) {
    // An upload reports every word; the bar shows a few hundred steps, so
    // four boards' uploads do not flood the window with messages.
    const int32_t step = std::max<int32_t>(maximum / 256, 1);
    // Example: maximum 10000 gives a step of 39; with 100 shown, 120 is dropped and 139 is posted.
    // The first and last values, a value below the one shown and a changed maximum are always
    // posted.
    if (value != 0 && value != maximum && maximum == m_shownMaximum &&
        value - m_shownValue < step && value > m_shownValue)
        return;
    m_shownValue = value;
    m_shownMaximum = maximum;
    post([s = &m_slot, value, maximum] { s->showProgress(value, maximum); });
}

void SlotFace::boardRecorded(const QJsonObject& record, const QString& logError) {
    post([s = &m_slot, record, logError = ui::ownCopy(logError)] { s->boardRecorded(record, logError); });
}

void SlotFace::recordsPending(const QStringList& ids, const QString& logError) {
    post([s = &m_slot, ids = ui::ownCopy(ids), logError = ui::ownCopy(logError)] { s->recordsPending(ids, logError); });
}

ToolRun SlotFace::runTool(const QString& program, const QStringList& arguments, bool shown,
                          ToolRunOptions o) {
    // Output chunks are sent to the slot's tool window only for a shown run.
    if (shown)
        o.output = [s = &m_slot](const QByteArray& chunk) {
            ui::postToWindowThread(s, [s, chunk] { s->toolOutput(chunk); });
        };
    // The caller's slice, when given, runs first, then the host's waitPass on every slice.
    o.slice = [slice = std::move(o.slice)] {
        if (slice) slice();
        vorn::host().waitPass();
    };
    return vorn::finalize::runTool(program, arguments, o);
}

}  // namespace vorn::finalize
