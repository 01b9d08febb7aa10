#include "panel_page.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QScrollBar>

#include "click_panel.h"

namespace vorn::remote {

namespace {

constexpr int switchW = 66, switchH = 20, switchStep = 70;
constexpr int sliderW = 17, sliderH = 100, sliderStep = 22;

const QColor brown(128, 64, 64), cream(255, 251, 240), black(0, 0, 0), grey(128, 128, 128);

class PageBuilder {
public:
    explicit PageBuilder(QWidget* page) : m_page(page) {}

    void caption(const QString& text, int x, int y) {
        auto* l = new QLabel(text, m_page);
        l->move(x, y);
        l->adjustSize();
    }

    void switches(int x, int y, std::initializer_list<std::pair<int, const char*>> items) {
        for (const auto& [number, text] : items) {
            auto* p = new ClickPanel(m_page);
            p->setObjectName(QStringLiteral("TabPanel%1").arg(number));
            p->setText(QString::fromLatin1(text));
            QFont f = p->font();
            f.setBold(true);
            p->setFont(f);
            p->setColors(switchOffColor, switchTextColor);
            p->setGeometry(x, y, switchW, switchH);
            m_controls.push_back({PanelControl::Switch, number, p, 0});
            x += switchStep;
        }
    }

    // Sliders for consecutive places from x, one per (number, start) pair.
    void sliders(int x, int y, std::initializer_list<std::pair<int, int>> items) {
        for (const auto& [number, start] : items) {
            slider(number, x, y, start);
            x += sliderStep;
        }
    }

    void slider(int number, int x, int y, int start) {
        auto* s = new QScrollBar(Qt::Vertical, m_page);
        s->setObjectName(QStringLiteral("ScrollBar%1").arg(number));
        s->setRange(0, panelSliderMax);
        s->setPageStep(5);
        s->setValue(start);
        s->setGeometry(x, y, sliderW, sliderH);
        m_controls.push_back({PanelControl::Slider, number, s, start});
    }

    void checks(int x, int y, std::initializer_list<int> numbers) {
        for (int number : numbers) {
            auto* c = new QCheckBox(m_page);
            c->setObjectName(QStringLiteral("CheckBox%1").arg(number));
            c->setGeometry(x, y, sliderW, sliderW);
            m_controls.push_back({PanelControl::Check, number, c, 0});
            x += sliderStep;
        }
    }

    // One marker above each drawbar from `firstNumber` on, named after it
    // ("Marker400").
    void markers(int x, int y, int firstNumber, std::initializer_list<QColor> colors) {
        int number = firstNumber;
        for (const QColor& c : colors) {
            auto* m = new QFrame(m_page);
            m->setObjectName(QStringLiteral("Marker%1").arg(number++));
            m->setGeometry(x, y, sliderW, 6);
            m->setAutoFillBackground(true);
            QPalette p = m->palette();
            p.setColor(QPalette::Window, c);
            m->setPalette(p);
            x += sliderStep;
        }
    }

    std::vector<PanelControl> take() { return std::move(m_controls); }

private:
    QWidget* m_page;
    std::vector<PanelControl> m_controls;
};

}  // namespace

std::vector<PanelControl> buildPanelPage(QWidget* page) {
    PageBuilder b(page);
    const auto manualMarkers = {brown, brown, cream, cream, black, cream, black, black, cream, grey, grey, grey};

    // Switch rows.
    b.caption(QStringLiteral("Hammond Tabs"), 8, 2);
    b.switches(8, 18, {{900, "Perc ON"}, {901, "Perc Soft"}, {902, "Perc Fast"}, {903, "Perc Third"},
                       {904, "Vib Upper"}, {905, "Vib Lower"}, {906, "Rotary ON"}, {907, "FAST"}});
    b.caption(QStringLiteral("Effects Routing"), 8, 42);
    b.switches(8, 58, {{910, "TubeAmp"}, {911, "Spkr Sim"}, {912, "PhR Upper"}, {913, "PhR Lower"},
                       {914, "Reverb 1"}, {915, "Reverb 2"}, {916, "Add Pedal"}, {917, "Split ON"}});
    b.caption(QStringLiteral("Phasing Rotor 78"), 8, 82);
    b.switches(8, 98, {{920, "Rotor"}, {921, "Ensemble"}, {922, "Celeste"}, {923, "Fading"},
                       {924, "Weak"}, {925, "Deep"}, {926, "Fast"}, {927, "Ramp Up"}});
    b.caption(QStringLiteral(" + Vibrato 1 +"), 8 + 4 * switchStep, 122);
    b.caption(QStringLiteral(" + Vibrato 2 +"), 8 + 6 * switchStep, 122);
    b.caption(QStringLiteral("Keyboard ADSR/Sustain"), 576, 2);
    b.switches(576, 18, {{957, "ADSR Upr"}, {956, "2nd Voice"}, {977, "ADSR Lwr"}});

    // Manual drawbars with their markers, then the volumes.
    b.caption(QStringLiteral("Drawbars Upper"), 8, 166);
    b.markers(8, 182, 400, manualMarkers);
    b.sliders(8, 190, {{400, 0}, {401, 0}, {402, 125}, {403, 0}, {404, 0}, {405, 0},
                       {406, 0}, {407, 0}, {408, 0}, {409, 0}, {410, 0}, {411, 0}});
    b.caption(QStringLiteral("Drawbars Lower"), 420, 166);
    b.markers(420, 182, 500, manualMarkers);
    b.sliders(420, 190, {{500, 0}, {501, 0}, {502, 125}, {503, 0}, {504, 0}, {505, 0},
                         {506, 0}, {507, 0}, {508, 0}, {509, 0}, {510, 0}, {511, 0}});
    b.caption(QStringLiteral("Drawbars Volume"), 290, 330);
    b.sliders(290, 354, {{700, 120}, {701, 50}, {702, 120}, {703, 120}});
    b.slider(705, 290 + 5 * sliderStep, 354, 120);
    b.caption(QStringLiteral("MST  ROT  UPR  LWR   PED  PERC"), 290, 456);

    // Envelopes of the two manuals.
    b.caption(QStringLiteral("A D S R"), 280, 166);
    b.caption(QStringLiteral("HDcy"), 368, 166);
    b.sliders(280, 190, {{420, 0}, {421, 50}, {422, 125}, {423, 0}});
    b.slider(425, 372, 190, 64);
    b.caption(QStringLiteral("A D S R"), 692, 166);
    b.caption(QStringLiteral("HDcy"), 780, 166);
    b.sliders(692, 190, {{520, 0}, {521, 50}, {522, 125}, {523, 0}});
    b.slider(525, 784, 190, 64);

    // "on ADSR" boxes under the drawbars.
    b.checks(8, 292, {940, 941, 942, 943, 944, 945, 946, 947, 950, 951, 952, 953});
    b.caption(QStringLiteral("on ADSR"), 280, 294);
    b.checks(420, 292, {960, 961, 962, 963, 964, 965, 966, 967, 970, 971, 972, 973});
    b.caption(QStringLiteral("on ADSR"), 692, 294);

    // Pedal.
    b.caption(QStringLiteral("Drawbars Pedal"), 8, 330);
    b.markers(8, 346, 600, {brown, brown, cream, cream, black, cream});
    b.sliders(8, 354, {{600, 125}, {601, 125}, {602, 125}, {603, 60}, {604, 60}, {605, 30}});
    b.caption(QStringLiteral("A D S R"), 150, 330);
    b.caption(QStringLiteral("HDcy"), 238, 330);
    b.sliders(150, 354, {{620, 0}, {621, 64}, {622, 125}, {623, 50}});
    b.slider(625, 242, 354, 64);

    b.caption(QStringLiteral("Invert all ADSR Mask Bits"), 576, 42);
    b.switches(576, 58, {{955, "Inv Mask"}});
    b.switches(646, 58, {{975, "Inv Mask"}});

    b.caption(QStringLiteral("REV  EFX"), 440, 330);
    b.sliders(440, 354, {{711, 120}, {712, 120}});
    b.slider(704, 290 + 4 * sliderStep, 354, 120);

    return b.take();
}

}  // namespace vorn::remote
