// TForm1: the panel page. Every control stands for one board parameter; a
// change goes to the board at once while connected. Read Panel, Send Panel and
// Reset Panel handle all of them.
//
// The toolkit's change rules matter here: a slider's or check box's action
// runs also when the program changes it (valueChanged, toggled), so Read Panel
// sends back what it changed and Reset Panel sends what moved; a selector's
// action runs only on the user's choice (activated).

#include <QCheckBox>
#include <QComboBox>
#include <QProgressBar>
#include <QScrollBar>
#include <QTimer>

#include "remote/click_panel.h"
#include "remote/contrast.h"
#include "link/host.h"
#include "link/ui/console_tools.h"
#include "link/ui/guard.h"
#include "link/vorn_com.h"
#include "remote/param_grid_model.h"
#include "remote/tform1.h"
#include "ui_vorn_organ_remote_main.h"

namespace vorn::remote {

namespace {
// Pauses after a single change, without window messages.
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

constexpr int32_t organTypeParam = 988;
constexpr int32_t vibratoParam = 990;
constexpr int32_t testPortParam = 65;
constexpr int vibratoStartItem = 5;

void setHint(QWidget* w, const QString& hint) {
    w->setToolTip(hint);
    w->setStatusTip(hint);
}

QScrollBar* slider(const PanelControl& c) {
    return static_cast<QScrollBar*>(c.widget);
}
QCheckBox* checkBox(const PanelControl& c) {
    return static_cast<QCheckBox*>(c.widget);
}
}  // namespace

void TForm1::connectPanel() {
    for (int i = 0; i < int(m_panel.size()); ++i) {
        const PanelControl& c = m_panel[size_t(i)];
        auto run = [this, i](void (TForm1::*action)(int)) {
            return [this, i, action] {
                vorn::ui::runGuarded(prompter(), [&] { (this->*action)(i); });
            };
        };
        switch (c.kind) {
            case PanelControl::Slider:
                connect(slider(c), &QScrollBar::valueChanged, this, run(&TForm1::ScrollBar1Change));
                break;
            case PanelControl::Switch:
                connect(static_cast<ClickPanel*>(c.widget), &ClickPanel::clicked, this,
                        run(&TForm1::TabPanelClick));
                break;
            case PanelControl::Check:
                connect(checkBox(c), &QCheckBox::toggled, this, run(&TForm1::CheckBox1Click));
                break;
        }
    }
    auto chosen = [this](void (TForm1::*action)(int)) {
        return [this, action](int index) {
            vorn::ui::runGuarded(prompter(), [&] { (this->*action)(index); });
        };
    };
    connect(ui->ComboBoxOrganType, &QComboBox::activated, this,
            chosen(&TForm1::ComboBoxOrganTypeChange));
    connect(ui->ComboBoxVibratoKnob, &QComboBox::activated, this,
            chosen(&TForm1::ComboBoxVibratoKnobChange));
    connect(ui->ComboBox1, &QComboBox::activated, this, chosen(&TForm1::ComboBox1Change));
}

void TForm1::panelStartup() {
    for (PanelControl& c : m_panel) {
        setHint(c.widget, QStringLiteral("Parameter %1").arg(c.number));
        if (c.kind == PanelControl::Slider) c.startPosition = slider(c)->value();
    }
    setHint(ui->ComboBoxOrganType, QStringLiteral("Parameter 988"));
    setHint(ui->ComboBoxVibratoKnob, QStringLiteral("Parameter 990"));
    ui->ComboBoxOrganType->setCurrentIndex(0);
    ui->ComboBoxVibratoKnob->setCurrentIndex(vibratoStartItem);
    ui->ComboBox1->setCurrentIndex(0);
}

void TForm1::showDrawbarValue(const PanelControl& c) {
    if (c.valueLabel) c.valueLabel->setNum(slider(c)->value());
}

void TForm1::showParam(int number, int value) {
    ui->LabelParamSent->setText(QStringLiteral("%1=%2").arg(number).arg(value));
}

void TForm1::setSwitch(const PanelControl& c, bool on) {
    switchStates[size_t(c.number % 100)] = on;
    // Cream reads well on dark green; on lime it would not, so the caption
    // takes the nearest colour that does.
    const QColor back = on ? switchOnColor : switchOffColor;
    static_cast<ClickPanel*>(c.widget)->setColors(back, readableText(switchTextColor, back));
}

// ---- change actions -------------------------------------------------------------

void TForm1::ScrollBar1Change(int index) {
    const PanelControl& c = m_panel[size_t(index)];
    const int position = slider(c)->value();
    showParam(c.number, position);
    showDrawbarValue(c);
    if (m_link.connected) m_link.setParam(c.number, position, false, false);
    // The table's row of the parameter follows: on board once sent (these
    // lines get no acknowledgement), changed here while not connected.
    panelToTable(c.number, position, m_link.connected ? SyncMark::OnBoard : SyncMark::Changed);
    host().sleepMs(sliderPauseMs);
}

void TForm1::TabPanelClick(int index) {
    const PanelControl& c = m_panel[size_t(index)];
    const bool on = !switchStates[size_t(c.number % 100)];
    setSwitch(c, on);
    showParam(c.number, on ? 1 : 0);
    // A click sends 255 for on; Send Panel sends the flag itself (1).
    if (m_link.connected) m_link.setParam(c.number, on ? 255 : 0, false, false);
    panelToTable(c.number, on ? 255 : 0, m_link.connected ? SyncMark::OnBoard : SyncMark::Changed);
    host().sleepMs(switchPauseMs);
}

void TForm1::CheckBox1Click(int index) {
    const PanelControl& c = m_panel[size_t(index)];
    const int value = checkBox(c)->isChecked() ? 1 : 0;
    showParam(c.number, value);
    if (m_link.connected) m_link.setParam(c.number, value, false, false);
    panelToTable(c.number, value, m_link.connected ? SyncMark::OnBoard : SyncMark::Changed);
    host().sleepMs(checkPauseMs);
}

void TForm1::ComboBoxOrganTypeChange(int) {
    const int index = ui->ComboBoxOrganType->currentIndex();
    showParam(organTypeParam, index);
    if (m_link.connected) m_link.setParam(organTypeParam, index, false, false);
    panelToTable(organTypeParam, index, m_link.connected ? SyncMark::OnBoard : SyncMark::Changed);
    host().sleepMs(organTypePauseMs);
}

void TForm1::ComboBoxVibratoKnobChange(int) {
    const int index = ui->ComboBoxVibratoKnob->currentIndex();
    showParam(vibratoParam, index);
    if (m_link.connected) m_link.setParam(vibratoParam, index, false, false);
    panelToTable(vibratoParam, index, m_link.connected ? SyncMark::OnBoard : SyncMark::Changed);
    host().sleepMs(vibratoPauseMs);
}

void TForm1::ComboBox1Change(int) {
    const int index = ui->ComboBox1->currentIndex();
    if (m_link.connected) m_link.setParam(testPortParam, index, false, false);
    panelToTable(testPortParam, index, m_link.connected ? SyncMark::OnBoard : SyncMark::Changed);
}

// ---- the whole panel ------------------------------------------------------------

void TForm1::BtnReadPanelClick() {
    const QString what = QStringLiteral("Read Panel");
    if (refusedDuringTransfer(what)) return;
    ui->ProgressBar1->setRange(0, int(m_panel.size()) + panelProgressBase);
    if (m_link.connected) {
        beginTransfer(what);
        struct End {
            TForm1* f;
            ~End() { f->endTransfer(); }
        } end{this};
        showProgress(panelProgressBase);
        Timer1->stop();
        // Selectors take the value without a send; one outside the list shows no item.
        auto select = [](QComboBox* box, int32_t v) {
            box->setCurrentIndex(v >= 0 && v < box->count() ? v : -1);
        };
        const int32_t organType = m_link.queryInt(organTypeParam);
        select(ui->ComboBoxOrganType, organType);
        if (organType >= 0) panelToTable(organTypeParam, organType, SyncMark::OnBoard);
        const int32_t vibrato = m_link.queryInt(vibratoParam);
        select(ui->ComboBoxVibratoKnob, vibrato);
        if (vibrato >= 0) panelToTable(vibratoParam, vibrato, SyncMark::OnBoard);
        int unanswered = 0;
        for (size_t i = 0; i < m_panel.size(); ++i) {
            const PanelControl& c = m_panel[i];
            std::string reply;
            m_link.queryParam(c.number, reply);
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
            if (answered && v >= 0) panelToTable(c.number, v, SyncMark::OnBoard);
            if (answered) switch (c.kind) {
                case PanelControl::Switch:
                    setSwitch(c, v > 0);
                    break;
                // A box or slider that changes runs its action: the value read
                // goes back to the board (the slider's kept within 0 to 125).
                case PanelControl::Check:
                    checkBox(c)->setChecked(v > 0);
                    break;
                case PanelControl::Slider:
                    slider(c)->setValue(v);
                    break;
            }
            showProgress(int(i) + panelProgressBase);
            keepAnswering(int32_t(i));
            // Closed meanwhile (the user pressed Close): every further query
            // would only wait for its time-out.
            if (!m_link.connected) {
                logLine(QStringLiteral(
                    "##### Warning: Read Panel stopped: the connection was closed."));
                ui->ProgressBar1->setValue(0);
                return;
            }
            if (m_stopRequested) {
                logStoppedByUser(what,
                                 QStringLiteral("parameter %1 (control %2 of %3)")
                                     .arg(c.number)
                                     .arg(i + 1)
                                     .arg(m_panel.size()),
                                 QStringLiteral("the controls after it were not read."));
                Timer1->start();
                ui->ProgressBar1->setValue(0);
                return;
            }
        }
        Timer1->start();
        if (unanswered > 0) {
            logLine(QStringLiteral("##### Warning: %1 Panel Controls did not answer and keep their "
                                   "settings.").arg(unanswered));
        } else {
            logLine(QStringLiteral("### All Panel Controls read from Vorn."));
        }
    }
    ui->ProgressBar1->setValue(0);
}

void TForm1::BtnSendPanelClick() {
    const QString what = QStringLiteral("Send Panel");
    if (refusedDuringTransfer(what)) return;
    ui->ProgressBar1->setRange(0, int(m_panel.size()) + panelProgressBase);
    if (m_link.connected) {
        beginTransfer(what);
        struct End {
            TForm1* f;
            ~End() { f->endTransfer(); }
        } end{this};
        m_link.setParam(testPortParam, ui->ComboBox1->currentIndex(), false, false);
        panelToTable(testPortParam, ui->ComboBox1->currentIndex(), SyncMark::OnBoard);
        showProgress(panelProgressBase);
        Timer1->stop();
        std::string reply;
        const int organType = ui->ComboBoxOrganType->currentIndex();
        showParam(organTypeParam, organType);
        m_link.setParamAck(organTypeParam, organType, false, reply);
        panelToTable(organTypeParam, organType, markForSetReply(reply));
        delayMs(sendPanelOrganTypeWaitMs);
        const int vibrato = ui->ComboBoxVibratoKnob->currentIndex();
        showParam(vibratoParam, vibrato);
        m_link.setParamAck(vibratoParam, vibrato, false, reply);
        panelToTable(vibratoParam, vibrato, markForSetReply(reply));
        for (size_t i = 0; i < m_panel.size(); ++i) {
            const PanelControl& c = m_panel[i];
            switch (c.kind) {
                case PanelControl::Switch: {
                    const int flag = switchStates[size_t(c.number % 100)] ? 1 : 0;
                    m_link.setParamAck(c.number, flag, false, reply);
                    showParam(c.number, flag);
                    panelToTable(c.number, flag, markForSetReply(reply));
                    break;
                }
                case PanelControl::Check: {
                    const int value = checkBox(c)->isChecked() ? 1 : 0;
                    showParam(c.number, value);
                    m_link.setParamAck(c.number, value, false, reply);
                    panelToTable(c.number, value, markForSetReply(reply));
                    break;
                }
                case PanelControl::Slider: {
                    const int position = slider(c)->value();
                    showParam(c.number, position);
                    m_link.setParam(c.number, position, false, false);
                    panelToTable(c.number, position, SyncMark::OnBoard);
                    host().sleepMs(sendPanelSliderPauseMs);
                    break;
                }
            }
            showProgress(int(i) + panelProgressBase);
            keepAnswering(int32_t(i));
            if (m_link.gone()) linkGone();
            if (!m_link.connected) {
                logLine(QStringLiteral(
                    "##### Warning: Send Panel stopped: the connection was closed."));
                ui->ProgressBar1->setValue(0);
                return;
            }
            if (m_stopRequested) {
                logStoppedByUser(what,
                                 QStringLiteral("parameter %1 (control %2 of %3)")
                                     .arg(c.number)
                                     .arg(i + 1)
                                     .arg(m_panel.size()),
                                 QStringLiteral("the controls after it were not sent."));
                Timer1->start();
                ui->ProgressBar1->setValue(0);
                return;
            }
        }
        delayMs(sendPanelEndWaitMs);
        Timer1->start();
        logLine(QStringLiteral("### All Panel Controls sent to Vorn."));
    }
    ui->ProgressBar1->setValue(0);
}

void TForm1::BtnResetFormClick() {
    // Moved sliders and boxes send their start values.
    if (refusedDuringTransfer(QStringLiteral("Reset Panel"))) return;
    ui->Memo1->clear();
    for (const PanelControl& c : m_panel)
        if (c.kind == PanelControl::Switch) setSwitch(c, false);
    switchStates.fill(false);
    // Boxes and sliders that move run their actions: while connected the
    // start values of exactly those go to the board.
    for (const PanelControl& c : m_panel)
        if (c.kind == PanelControl::Check) checkBox(c)->setChecked(false);
    for (const PanelControl& c : m_panel)
        if (c.kind == PanelControl::Slider) slider(c)->setValue(c.startPosition);
    // Selectors set by the program send nothing.
    ui->ComboBoxOrganType->setCurrentIndex(0);
    ui->ComboBoxVibratoKnob->setCurrentIndex(vibratoStartItem);
    ui->ComboBox1->setCurrentIndex(0);
}

}  // namespace vorn::remote
