// TForm1: a running transfer (Read All, Send All, Send Changed, Compare, Read
// Panel, Send Panel, the upload). The core runs the window's messages between
// two rows, so it repaints and takes keys; Stop and Esc end the transfer after
// its current row. A board action the user starts meanwhile would put its
// lines between the transfer's, so the core refuses it with a console line
// rather than hold it back and run it late.

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

#include "remote/tform1.h"
#include "ui_vorn_organ_remote_main.h"

namespace vorn::remote {

namespace {

// Esc in any widget of the window while a transfer runs. Watched at the
// application, because the key goes to whichever widget has the focus.
class EscWatcher : public QObject {
  public:
    EscWatcher(QWidget* window, std::function<void()> onEsc)
        : QObject(window), m_window(window), m_onEsc(std::move(onEsc)) {
        qApp->installEventFilter(this);
    }
    ~EscWatcher() override { qApp->removeEventFilter(this); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        if (static_cast<QKeyEvent*>(event)->key() != Qt::Key_Escape) return false;
        auto* w = qobject_cast<QWidget*>(watched);
        if (!w || w->window() != m_window) return false;
        m_onEsc();
        return true;
    }

  private:
    QWidget* m_window;
    std::function<void()> m_onEsc;
};

}  // namespace

void TForm1::transferRunning(bool running) {
    ui->BtnStop->setEnabled(running);
    delete m_escWatcher;
    m_escWatcher = running ? new EscWatcher(this, [this] { BtnStopClick(); }) : nullptr;
}

void TForm1::BtnStopClick() { m_core.requestStop(); }

void TForm1::coreDropping(uint32_t) {
    if (!m_coreDropLabel) {
        m_coreDropLabel = new QLabel(this);
        m_coreDropLabel->setObjectName(QStringLiteral("CoreDropCountdown"));
        ui->StatusBar->addPermanentWidget(m_coreDropLabel);
        m_coreDropTimer = new QTimer(this);
        m_coreDropTimer->setInterval(100);
        connect(m_coreDropTimer, &QTimer::timeout, this, &TForm1::showCoreDropCountdown);
    }
    m_coreDropTimer->start();
    showCoreDropCountdown();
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
