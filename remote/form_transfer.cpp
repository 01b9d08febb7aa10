// TForm1: a running transfer (Read All, Send All, Send Changed, Compare, Read
// Panel, Send Panel, the upload). The window runs its messages between two
// rows, so it repaints and takes keys; Stop and Esc end the transfer after its
// current row. A board action the user starts meanwhile would put its lines
// between the transfer's, so it is refused with a console line rather than
// held back and run late.

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>

#include "link/host.h"
#include "link/vorn_com.h"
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

bool TForm1::refusedDuringTransfer(const QString& action) {
    if (m_transfer.isEmpty()) return false;
    logLine(QStringLiteral("### %1 refused: %2 is running. Wait for it, or press Stop (Esc) first.")
                .arg(action, m_transfer));
    return true;
}

bool TForm1::beginTransfer(const QString& what) {
    if (refusedDuringTransfer(what)) return false;
    m_transfer = what;
    m_stopRequested = false;
    m_transferRow = 0;
    ui->BtnStop->setEnabled(true);
    m_escWatcher = new EscWatcher(this, [this] { BtnStopClick(); });
    return true;
}

void TForm1::endTransfer() {
    m_transfer.clear();
    m_stopRequested = false;
    ui->BtnStop->setEnabled(false);
    delete m_escWatcher;
    m_escWatcher = nullptr;
}

void TForm1::BtnStopClick() {
    if (!m_transfer.isEmpty()) m_stopRequested = true;
}

bool TForm1::keepAnswering(int32_t row) {
    m_transferRow = row;
    host().processMessages();
    return m_stopRequested || !m_link.connected;
}

void TForm1::logStoppedByUser(const QString& what, const QString& where, const QString& rest) {
    logLine(QStringLiteral("### %1 stopped by the user after %2; %3").arg(what, where, rest));
}

}  // namespace vorn::remote
