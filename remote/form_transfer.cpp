// TForm1: board work. Every exchange with the board runs on the worker of
// m_work, one at a time; the window's thread starts it and shows what it
// reports (WindowFace), so it repaints and takes keys and clicks all along.
// Stop and Esc end a transfer after its current row; Close ends what runs
// at its next pass. A board action the user starts meanwhile would put its
// lines between the transfer's, so it is refused with a console line rather
// than held back and run late; a value an editor or a panel control sends
// waits its turn and goes out after what runs, in the order made.

#include <QLabel>
#include <QStatusBar>
#include <QTimer>

#include <QAbstractButton>

#include "link/ui/guard.h"
#include "link/ui/job_thread.h"
#include "link/vorn_com.h"
#include "remote/tform1.h"
#include "ui_vorn_organ_remote_main.h"

namespace vorn::remote {

bool TForm1::refusedWhileBusy(const QString& action) {
    const QString running = m_transferShown.isEmpty() ? m_work.actionName() : m_transferShown;
    if (running.isEmpty()) return false;
    logLine(QStringLiteral("### %1 refused: %2 is running. Wait for it, or press Stop (Esc) first.")
                .arg(action, running));
    return true;
}

bool TForm1::refusedNow(const QString& action, bool evenClosed) {
    if (refusedWhileBusy(action)) return true;
    // Said at once, as the action would say it when it ran.
    return (evenClosed || linkOpen()) && m_core.refusedWhileCoreDrops(action);
}

void TForm1::runJob(std::function<void()> job, std::function<void(bool)> done) {
    m_face.takeSnapshot();
    m_linkOpenInJob = m_link.connected;
    m_work.run(std::move(job), std::move(done));
}

std::function<void()> TForm1::boardAction(const QString& name, std::function<Job()> prepare,
                                          bool evenClosed) {
    return [this, name, prepare = std::move(prepare), evenClosed] {
        if (refusedNow(name, evenClosed)) return;
        m_work.whenFree(name, [this, prepare] {
            Job job = prepare();
            if (job.run) runJob(std::move(job.run), std::move(job.done));
        });
    };
}

void TForm1::onClick(QAbstractButton* button, std::function<void()> handler) {
    connect(button, &QAbstractButton::clicked, this,
            [this, handler = std::move(handler)] { vorn::ui::runGuarded(prompter(), handler); });
}

void TForm1::boardSend(std::function<void()> work) {
    if (m_echoes) {
        m_echoes->push_back(std::move(work));
        return;
    }
    m_work.whenFree({}, [this, work = std::move(work)] { runJob(work); });
}

bool TForm1::linkOpen() const {
    // With no job running the link is the window's to look at.
    return m_work.jobRunning() ? m_linkOpenInJob : m_link.connected;
}

void TForm1::showCoreDropCountdown() {
    const uint32_t left = m_core.coreDropLeftMs();
    if (left == 0) {
        m_coreDropTimer->stop();
        m_coreDropLabel->hide();
        logLine(
            QStringLiteral("### Vorn has dropped the stopped upload; board actions run again."));
        return;
    }
    m_coreDropLabel->setText(
        QStringLiteral("Vorn drops the stopped upload in %1 s: nothing is sent "
                       "until then")
            .arg(double(left) / 1000, 0, 'f', 1));
    m_coreDropLabel->show();
}

}  // namespace vorn::remote
