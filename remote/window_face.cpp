/*
 * WindowFace carries a job's reports from the worker thread to the tester window's widgets. Most
 * reports are posted to the window's thread and the job goes on at once. showError waits for the
 * answer, and tableTransferStarts and panelRead run through withEchoes. withEchoes points the
 * window's m_echoes at a local list, so board sends that a moved control's change action asks for
 * are queued there and then run on the job's thread once the window's part returns. takeSnapshot
 * copies Save to EEPROM, the panel's values and the selectors' indexes before a job starts, and
 * writeEnable, panelValue and selectorValue answer from that copy.
 */
#include "remote/window_face.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>

#include "link/ui/console_tools.h"
#include "link/ui/job_thread.h"
#include "link/vorn_com.h"
#include "remote/param_grid_model.h"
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
        // The key goes to whichever widget has the focus, so the filter sits on the application;
        // the destructor removes it, so deleting the watcher ends the watch.
        qApp->installEventFilter(this);
    }
    ~EscWatcher() override { qApp->removeEventFilter(this); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        if (static_cast<QKeyEvent*>(event)->key() != Qt::Key_Escape) return false;
        auto* w = qobject_cast<QWidget*>(watched);
        // Esc in a widget of another top-level window, such as a dialog, passes on untouched;
        // returning true consumes the key.
        if (!w || w->window() != m_window) return false;
        m_onEsc();
        return true;
    }

  private:
    QWidget* m_window;
    std::function<void()> m_onEsc;
};

}  // namespace

void WindowFace::post(std::function<void()> fn) { vorn::ui::postToWindowThread(&m_window, std::move(fn)); }

void WindowFace::withEchoes(const std::function<void()>& fn) {
    std::vector<std::function<void()>> echoes;
    // The window's thread runs this while the job waits. The outer pointer is saved and put back,
    // so a report nested inside another keeps its own list.
    vorn::ui::onWindowThread(&m_window, [&] {
        auto* outer = std::exchange(m_window.m_echoes, &echoes);
        fn();
        m_window.m_echoes = outer;
    });
    // The queued sends run here, on the job's thread, in the order the change actions asked for
    // them, before the job's next exchange.
    for (const auto& echo : echoes) echo();
}

void WindowFace::takeSnapshot() {
    TForm1& w = m_window;
    m_writeEnable = w.ui->CheckWriteEEPROM->isChecked();
    m_panelValues.clear();
    for (const PanelControl& c : w.m_panel) {
        switch (c.kind) {
            case PanelControl::Switch:
                // A switch has no widget state to read, so its flag is taken from switchStates;
                // for example, parameter 312 uses flag 12.
                m_panelValues.push_back(w.switchStates[size_t(c.number % 100)] ? 1 : 0);
                break;
            case PanelControl::Check:
                m_panelValues.push_back(static_cast<QCheckBox*>(c.widget)->isChecked() ? 1 : 0);
                break;
            case PanelControl::Slider:
                m_panelValues.push_back(static_cast<QScrollBar*>(c.widget)->value());
                break;
        }
    }
    // The order must match m_selectors and selectorValue: organ type, vibrato, then ComboBox1.
    m_selectors = {w.ui->ComboBoxOrganType->currentIndex(), w.ui->ComboBoxVibratoKnob->currentIndex(),
                   w.ui->ComboBox1->currentIndex()};
}

int32_t WindowFace::panelValue(size_t index) {
    // An index past the snapshot answers 0.
    return index < m_panelValues.size() ? m_panelValues[index] : 0;
}

int32_t WindowFace::selectorValue(int32_t number) {
    if (number == organTypeParam) return m_selectors[0];
    if (number == vibratoParam) return m_selectors[1];
    // Any number other than the organ type or vibrato parameter gets ComboBox1's index.
    return m_selectors[2];
}

// ---- the console and the link -------------------------------------------------------

void WindowFace::logLine(const QString& text) {
    // The text is captured by value, because the job's string may be gone by the time the window's
    // thread runs the lambda.
    post([w = &m_window, text] { w->logLine(text); });
}

void WindowFace::boardLine(const std::string& latin1) {
    post([w = &m_window, latin1] { w->logLine(latin1); });
}

void WindowFace::showError(const QString& text) {
    vorn::ui::onWindowThread(&m_window, [&] {
        m_window.prompter().message(text, vorn::ui::Prompter::Icon::Error);
    });
}

void WindowFace::adapterGone() {
    post([w = &m_window] { w->logLine(vorn::ui::deviceGoneText(w->m_link.driver())); });
}

void WindowFace::linkClosed() {
    post([w = &m_window] {
        // With this cleared, linkOpen() reports the link closed while a job still owns it; the
        // console poll stops with it.
        w->m_linkOpenInJob = false;
        w->setConnectedLamp(false);
        w->Timer1->stop();
    });
}

void WindowFace::consolePoll(bool on) {
    post([w = &m_window, on] {
        if (on)
            w->Timer1->start();
        else
            w->Timer1->stop();
    });
}

// ---- a running transfer -------------------------------------------------------------

void WindowFace::transferRunning(bool running) {
    // Read here, on the job's thread, which names the transfer.
    const QString name = running ? m_window.m_core.runningTransfer() : QString();
    post([w = &m_window, running, name] {
        w->m_transferShown = name;
        w->ui->BtnStop->setEnabled(running);
        delete w->m_escWatcher;
        // Each report deletes the old watcher, and a new one exists only while a transfer runs, so
        // Esc asks the core to stop only then.
        w->m_escWatcher = running ? new EscWatcher(w, [w] { w->m_core.requestStop(); }) : nullptr;
    });
}

void WindowFace::tableTransferStarts() {
    // The current cell goes to column 0 of its row, which takes the in-cell
    // editors off the value and kind cells while a transfer runs.
    withEchoes([w = &m_window] {
        QTableView* grid = w->ui->StringGrid1;
        const QModelIndex cur = grid->currentIndex();
        // A cell that is already in column colNumber is left alone, so no move is made and no
        // editor action runs.
        if (cur.isValid() && cur.column() != colNumber)
            grid->setCurrentIndex(grid->model()->index(cur.row(), colNumber));
    });
}

void WindowFace::progressRange(int maximum) {
    post([w = &m_window, maximum] { w->ui->ProgressBar1->setRange(0, maximum); });
}

void WindowFace::progress(int value) {
    post([w = &m_window, value] { w->ui->ProgressBar1->setValue(value); });
}

void WindowFace::coreDropping(uint32_t) {
    post([w = &m_window] {
        // The label and its timer are made on the first drop only and reused after that; every 100
        // ms the timer redraws the countdown.
        if (!w->m_coreDropLabel) {
            w->m_coreDropLabel = new QLabel(w);
            w->m_coreDropLabel->setObjectName(QStringLiteral("CoreDropCountdown"));
            w->ui->StatusBar->addPermanentWidget(w->m_coreDropLabel);
            w->m_coreDropTimer = new QTimer(w);
            w->m_coreDropTimer->setInterval(100);
            QObject::connect(w->m_coreDropTimer, &QTimer::timeout, w, &TForm1::showCoreDropCountdown);
        }
        w->m_coreDropTimer->start();
        w->showCoreDropCountdown();
    });
}

// ---- the table ----------------------------------------------------------------------

void WindowFace::valueFromBoard(int32_t row, const std::string& text) {
    post([w = &m_window, row, text] { w->valueFromBoard(row, text); });
}

void WindowFace::rowSent(int32_t row, const std::string& reply) {
    post([w = &m_window, row, reply] { w->markSet(row, reply); });
}

void WindowFace::setMark(int32_t row, SyncMark mark) {
    post([w = &m_window, row, mark] { w->m_grid->setMark(row, mark); });
}

// ---- the panel ----------------------------------------------------------------------

void WindowFace::showParam(int32_t number, int32_t value) {
    post([w = &m_window, number, value] { w->showParam(number, value); });
}

void WindowFace::panelToTable(int32_t number, int32_t value, SyncMark mark) {
    post([w = &m_window, number, value, mark] { w->panelToTable(number, value, mark); });
}

void WindowFace::selectorRead(int32_t number, int32_t value) {
    post([w = &m_window, number, value] {
        // Any number other than the organ type's goes to the vibrato box. For example, a value of
        // 5 in a three-item box shows index -1.
        QComboBox* box =
            number == organTypeParam ? w->ui->ComboBoxOrganType : w->ui->ComboBoxVibratoKnob;
        // One outside the list shows no item.
        box->setCurrentIndex(value >= 0 && value < box->count() ? value : -1);
    });
}

void WindowFace::panelRead(size_t index, int32_t value) {
    // This runs through withEchoes, so the value a control's change action sends back reaches the
    // board before the job's next exchange.
    withEchoes([w = &m_window, index, value] {
        const PanelControl& c = w->m_panel[index];
        switch (c.kind) {
            case PanelControl::Switch:
                // Only a positive value turns the switch on; zero and negative values turn it off.
                w->setSwitch(c, value > 0);
                break;
            // A box or slider that changes runs its action: the value read goes
            // back to the board (the slider's kept within 0 to 125).
            case PanelControl::Check:
                static_cast<QCheckBox*>(c.widget)->setChecked(value > 0);
                break;
            case PanelControl::Slider:
                static_cast<QScrollBar*>(c.widget)->setValue(value);
                break;
        }
    });
}

}  // namespace vorn::remote
