// TForm1: a running transfer (Read All, Send All, Send Changed, Compare, Read
// Panel, Send Panel, the upload). The core runs the window's messages between
// two rows, so it repaints and takes keys; Stop and Esc end the transfer after
// its current row. A board action the user starts meanwhile would put its
// lines between the transfer's, so the core refuses it with a console line
// rather than hold it back and run it late.

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>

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

}  // namespace vorn::remote
