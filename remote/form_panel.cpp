// TForm1: the panel page. Every control stands for one board parameter; a
// change goes to the board at once while connected (the core sends it). Read
// Panel, Send Panel and Reset Panel handle all of them.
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
#include "link/ui/guard.h"
#include "remote/param_grid_model.h"
#include "remote/tform1.h"
#include "ui_vorn_organ_remote_main.h"

namespace vorn::remote {

namespace {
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

void TForm1::showParam(int32_t number, int32_t value) {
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
    boardSend([this, number = c.number, position] {
        m_core.panelChange(PanelParam::Slider, number, position);
    });
}

void TForm1::TabPanelClick(int index) {
    const PanelControl& c = m_panel[size_t(index)];
    const bool on = !switchStates[size_t(c.number % 100)];
    setSwitch(c, on);
    showParam(c.number, on ? 1 : 0);
    // A click sends 255 for on; Send Panel sends the flag itself (1).
    boardSend([this, number = c.number, on] {
        m_core.panelChange(PanelParam::Switch, number, on ? 255 : 0);
    });
}

void TForm1::CheckBox1Click(int index) {
    const PanelControl& c = m_panel[size_t(index)];
    const int value = checkBox(c)->isChecked() ? 1 : 0;
    showParam(c.number, value);
    boardSend([this, number = c.number, value] {
        m_core.panelChange(PanelParam::Check, number, value);
    });
}

void TForm1::ComboBoxOrganTypeChange(int) {
    const int index = ui->ComboBoxOrganType->currentIndex();
    showParam(organTypeParam, index);
    boardSend([this, index] { m_core.selectorChange(organTypeParam, index); });
}

void TForm1::ComboBoxVibratoKnobChange(int) {
    const int index = ui->ComboBoxVibratoKnob->currentIndex();
    showParam(vibratoParam, index);
    boardSend([this, index] { m_core.selectorChange(vibratoParam, index); });
}

void TForm1::ComboBox1Change(int) {
    boardSend([this, index = ui->ComboBox1->currentIndex()] {
        m_core.selectorChange(testPortParam, index);
    });
}

// ---- the whole panel ------------------------------------------------------------

std::vector<PanelParam> TForm1::panelParams() const {
    std::vector<PanelParam> params;
    params.reserve(m_panel.size());
    for (const PanelControl& c : m_panel) {
        const PanelParam::Kind kind = c.kind == PanelControl::Switch ? PanelParam::Switch
                                      : c.kind == PanelControl::Slider ? PanelParam::Slider
                                                                       : PanelParam::Check;
        params.push_back({kind, c.number});
    }
    return params;
}

void TForm1::connectPanelActions() {
    onClick(ui->BtnReadPanel, boardAction(QStringLiteral("Read Panel"), [this]() -> Job {
                return {[this, panel = panelParams()] { m_core.readPanel(panel); }};
            }));
    // The job sends the controls as they are when it starts.
    onClick(ui->BtnSendPanel, boardAction(QStringLiteral("Send Panel"), [this]() -> Job {
                return {[this, panel = panelParams()] { m_core.sendPanel(panel); }};
            }));
}

void TForm1::BtnResetFormClick() {
    // Moved sliders and boxes send their start values.
    if (refusedWhileBusy(QStringLiteral("Reset Panel"))) return;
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
