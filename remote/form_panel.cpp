// TForm1: the panel page's start-up and Read Panel.

#include <QCheckBox>
#include <QScrollBar>
#include <QTimer>

#include "click_panel.h"
#include "link/host.h"
#include "link/vorn_com.h"
#include "tform1.h"
#include "ui_vorn_organ_remote_main.h"

namespace vorn::remote {

namespace {
void setHint(QWidget* w, const QString& hint) {
    w->setToolTip(hint);
    w->setStatusTip(hint);
}
}  // namespace

void TForm1::panelStartup() {
    for (PanelControl& c : m_panel) {
        setHint(c.widget, QStringLiteral("Parameter %1").arg(c.number));
        if (c.kind == PanelControl::Slider) c.startPosition = static_cast<QScrollBar*>(c.widget)->value();
    }
    setHint(ui->ComboBoxOrganType, QStringLiteral("Parameter 988"));
    setHint(ui->ComboBoxVibratoKnob, QStringLiteral("Parameter 990"));
    ui->ComboBoxOrganType->setCurrentIndex(0);
    ui->ComboBoxVibratoKnob->setCurrentIndex(5);
    ui->ComboBox1->setCurrentIndex(0);
}

void TForm1::setSwitch(const PanelControl& c, bool on) {
    switchStates[size_t(c.number % 100)] = on;
    static_cast<ClickPanel*>(c.widget)->setColors(on ? switchOnColor : switchOffColor, switchTextColor);
}

void TForm1::BtnReadPanelClick() {
    const int steps = int(m_panel.size()) + 30;
    ui->ProgressBar1->setRange(0, steps);
    if (vorn::connected) {
        ui->ProgressBar1->setValue(30);
        Timer1->stop();
        // Selectors take the value without a send; one outside the list shows no item.
        auto select = [](QComboBox* box, int32_t v) { box->setCurrentIndex(v >= 0 && v < box->count() ? v : -1); };
        select(ui->ComboBoxOrganType, vorn::queryInt(988));
        select(ui->ComboBoxVibratoKnob, vorn::queryInt(990));
        for (size_t i = 0; i < m_panel.size(); ++i) {
            const PanelControl& c = m_panel[i];
            const int32_t v = vorn::queryInt(c.number);
            switch (c.kind) {
            case PanelControl::Switch: setSwitch(c, v > 0); break;
            case PanelControl::Check: static_cast<QCheckBox*>(c.widget)->setChecked(v > 0); break;
            case PanelControl::Slider: static_cast<QScrollBar*>(c.widget)->setValue(v); break;
            }
            ui->ProgressBar1->setValue(int(i) + 30);
            host().processMessages();
        }
        Timer1->start();
        logLine(QStringLiteral("### All Panel Controls read from Vorn."));
    }
    ui->ProgressBar1->setValue(0);
}

}  // namespace vorn::remote
