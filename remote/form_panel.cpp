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
    for (size_t i = 0; i < m_panel.size(); ++i) {
        const PanelControl& c = m_panel[i];
        const auto changed = [this, i] {
            vorn::ui::runGuarded(prompter(), [&] { controlChanged(i); });
        };
        switch (c.kind) {
            case PanelControl::Slider:
                connect(slider(c), &QScrollBar::valueChanged, this, changed);
                break;
            case PanelControl::Switch:
                connect(static_cast<ClickPanel*>(c.widget), &ClickPanel::clicked, this, changed);
                break;
            case PanelControl::Check:
                connect(checkBox(c), &QCheckBox::toggled, this, changed);
                break;
        }
    }
    for (const auto& [box, number] : {std::pair{ui->ComboBoxOrganType, organTypeParam},
                                      std::pair{ui->ComboBoxVibratoKnob, vibratoParam},
                                      std::pair{ui->ComboBox1, testPortParam}}) {
        connect(box, &QComboBox::activated, this, [this, box, number] {
            vorn::ui::runGuarded(prompter(), [&] { selectorChosen(box, number); });
        });
    }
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

void TForm1::controlChanged(size_t index) {
    const PanelControl& c = m_panel[index];
    PanelParam::Kind kind = PanelParam::Slider;
    int32_t shown = 0;
    int32_t sent = 0;
    switch (c.kind) {
        case PanelControl::Slider:
            shown = sent = slider(c)->value();
            showDrawbarValue(c);
            break;
        case PanelControl::Switch: {
            kind = PanelParam::Switch;
            const bool on = !switchStates[size_t(c.number % 100)];
            setSwitch(c, on);
            // A click sends 255 for on; Send Panel sends the flag itself (1).
            shown = on ? 1 : 0;
            sent = on ? 255 : 0;
            break;
        }
        case PanelControl::Check:
            kind = PanelParam::Check;
            shown = sent = checkBox(c)->isChecked() ? 1 : 0;
            break;
    }
    showParam(c.number, shown);
    boardSend([this, kind, number = c.number, sent] { m_core.panelChange(kind, number, sent); });
}

void TForm1::selectorChosen(QComboBox* box, int32_t number) {
    const int index = box->currentIndex();
    // The test port is not shown large.
    if (number != testPortParam) showParam(number, index);
    boardSend([this, number, index] { m_core.selectorChange(number, index); });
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
