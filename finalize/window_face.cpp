/*
 * Carries a job's face calls from its worker to TForm1. Reports go through post and return at
 * once, with strings and lists captured as own copies into the posted lambda. Questions go through
 * ask, which waits until the window has run the lambda; it fills a local that the caller then
 * returns. chooseDevice and linkGone act directly on the calling thread, and runTool brackets a
 * program run between the window's toolStarted and toolEnded.
 */
#include "finalize/window_face.h"

#include "finalize/main_window.h"
#include "link/host.h"
#include "link/ui/console_tools.h"
#include "link/ui/job_thread.h"
#include "link/vorn_com.h"

namespace vorn::finalize {

template <class Fn>
void WindowFace::post(Fn&& fn) const {
    ui::postToWindowThread(&m_window, std::forward<Fn>(fn));
}

template <class Fn>
void WindowFace::ask(Fn&& fn) const {
    ui::onWindowThread(&m_window, std::forward<Fn>(fn));
}

void WindowFace::logLine(const QString& text) {
    post([w = &m_window, text = ui::ownCopy(text)] { w->logLine(text); });
}

void WindowFace::clearConsole() {
    post([w = &m_window] { w->clearConsole(); });
}

QString WindowFace::consoleText() const {
    QString text;
    ask([&] { text = m_window.consoleText(); });
    return text;
}

void WindowFace::markBusy() {
    post([w = &m_window] { w->markBusy(); });
}

void WindowFace::linkGone() {
    // Once: the first reader that meets the gone adapter closes the link;
    // every later one finds it closed and stays quiet.
    if (!m_link.connected) return;
    logLine(ui::deviceGoneText(m_link.driver()));
    // Drops the window's jobs' link here on the worker, and only then posts the closed state to
    // the window.
    m_window.jobs().dropLink();
    showLinkClosed();
}

void WindowFace::tell(const QString& text, Icon icon) {
    ask([&] { m_window.tell(text, icon); });
}

std::optional<QString> WindowFace::chooseFile(const QString& title, int filterIndex,
                                              const QString& defaultExt) {
    std::optional<QString> chosen;
    ask([&] { chosen = m_window.chooseFile(title, filterIndex, defaultExt); });
    return chosen;
}

void WindowFace::ding() {
    post([w = &m_window] { w->ding(); });
}

// Not posted or asked: the window's deviceJob runs directly on the job's thread, as part of the
// running job.
void WindowFace::chooseDevice() { m_window.deviceJob(); }

void WindowFace::showFirmwareVersion(const QString& text) {
    post([w = &m_window, text = ui::ownCopy(text)] { w->showFirmwareVersion(text); });
}

void WindowFace::showFpgaVersion(const QString& text) {
    post([w = &m_window, text = ui::ownCopy(text)] { w->showFpgaVersion(text); });
}

void WindowFace::showScanCore(int index) {
    post([w = &m_window, index] { w->showScanCore(index); });
}

void WindowFace::showDevice(const QString& text) {
    post([w = &m_window, text = ui::ownCopy(text)] { w->showDevice(text); });
}

void WindowFace::showLinkClosed() {
    post([w = &m_window] { w->showLinkClosed(); });
}

void WindowFace::showProgress(int32_t value, int32_t maximum) {
    post([w = &m_window, value, maximum] { w->showProgress(value, maximum); });
}

void WindowFace::repaintNow() {
    // The window's thread never waits for the job, so it paints when it
    // likes; the request only asks for it soon.
    post([w = &m_window] { w->update(); });
}

void WindowFace::boardRecorded(const QJsonObject& record, const QString& logError) {
    post([w = &m_window, record, logError = ui::ownCopy(logError)] { w->boardRecorded(record, logError); });
}

void WindowFace::recordsPending(const QStringList& ids, const QString& logError) {
    post([w = &m_window, ids = ui::ownCopy(ids), logError = ui::ownCopy(logError)] { w->recordsPending(ids, logError); });
}

ToolRun WindowFace::runTool(const QString& program, const QStringList& arguments, bool shown,
                            ToolRunOptions o) {
    // An ask, so the window has handled toolStarted before the program runs and before any of its
    // output is posted.
    ask([&] { m_window.toolStarted(program, shown, o.writes); });
    if (shown)
        o.output = [w = &m_window](const QByteArray& chunk) {
            ui::postToWindowThread(w, [w, chunk] { w->toolOutput(chunk); });
        };
    // Waiting for the program is a wait of the job like any other: its
    // slices are passes of the host's wait.
    o.slice = [slice = std::move(o.slice)] {
        if (slice) slice();
        vorn::host().waitPass();
    };
    // The destructor asks the window for toolEnded on every way out of runTool, including an
    // exception, after the run's result has been produced.
    struct Ended {
        const WindowFace& face;
        ~Ended() {
            face.ask([w = &face.m_window] { w->toolEnded(); });
        }
    } ended{*this};
    return vorn::finalize::runTool(program, arguments, o);
}

}  // namespace vorn::finalize
