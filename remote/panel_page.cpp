/*
 * Lays out the panel page's widgets at fixed pixel positions and answers the numbered controls in
 * the order they are built. A file-local PageBuilder creates each widget as a child of the page.
 * It records switches, sliders and check boxes as PanelControl entries and adds captions and
 * colour markers without recording them. buildPanelPage calls it group by group and hands back the
 * collected list through take. Because the list order is the creation order, moving a call in
 * buildPanelPage changes where a control falls in that order, not only where it appears.
 */
#include "remote/panel_page.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QScrollBar>

#include "remote/click_panel.h"

namespace vorn::remote {

namespace {

// Switch panels are 66 px wide on a 70 px step, leaving a 4 px gap; sliders are 17 px wide on a 22
// px step.
constexpr int switchW = 66, switchH = 20, switchStep = 70;
constexpr int sliderW = 17, sliderH = 100, sliderStep = 22;
// The volume sliders stand wider apart, so that each caption fits under its
// own slider ("PERC" is wider than a drawbar's step).
constexpr int volumeStep = 28;
// The value under each slider, and the captions under the volume sliders.
constexpr int valueH = 12, valuePx = 9, volumeCaptionPx = 10;

// The drawbar marker colours; the switch colours come from the header.
const QColor brown(128, 64, 64), cream(255, 251, 240), black(0, 0, 0), grey(128, 128, 128);

// Holds the page and the controls recorded so far; every widget it creates is parented to the
// page, so Qt deletes them with it.
class PageBuilder {
public:
    explicit PageBuilder(QWidget* page) : m_page(page) {}

    void caption(const QString& text, int x, int y) {
        auto* l = new QLabel(text, m_page);
        l->move(x, y);
        l->adjustSize();
    }

    // Places switches left to right on the 70 px step: the eight of the first row, from x 8, end
    // at 8 + 7 * 70 + 66 = 564, just left of the group at 576.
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
            // Switches have no start position, so the entry takes 0.
            m_controls.push_back({PanelControl::Switch, number, p, 0});
            x += switchStep;
        }
    }

    // Sliders for consecutive places from x, one per (number, start) pair.
    void sliders(int x, int y, std::initializer_list<std::pair<int, int>> items) {
        // Twelve drawbars from x 8 end at 8 + 11 * 22 + 17 = 267, clear of the envelope sliders at
        // 280.
        for (const auto& [number, start] : items) {
            slider(number, x, y, start);
            x += sliderStep;
        }
    }

    // Sliders for places `step` apart from x.
    void sliders(int x, int y, int step, std::initializer_list<std::pair<int, int>> items) {
        for (const auto& [number, start] : items) {
            slider(number, x, y, start);
            x += step;
        }
    }

    // Each slider runs 0 to panelSliderMax (125) with a page step of 5; its label only receives
    // the start value here.
    void slider(int number, int x, int y, int start) {
        auto* s = new QScrollBar(Qt::Vertical, m_page);
        s->setObjectName(QStringLiteral("ScrollBar%1").arg(number));
        s->setRange(0, panelSliderMax);
        s->setPageStep(5);
        s->setValue(start);
        s->setGeometry(x, y, sliderW, sliderH);
        // The slider's position as a number, centred under it.
        auto* v = new QLabel(QString::number(start), m_page);
        v->setObjectName(QStringLiteral("Value%1").arg(number));
        QFont f = v->font();
        f.setPixelSize(valuePx);
        v->setFont(f);
        v->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        // The label is one sliderStep (22 px) wide and centred on the slider: for a slider at x 8
        // it spans 8 + 8 - 11 = 5 to 27, one pixel below the slider's bottom.
        v->setGeometry(x + sliderW / 2 - sliderStep / 2, y + sliderH + 1, sliderStep, valueH);
        PanelControl c{PanelControl::Slider, number, s, start};
        c.valueLabel = v;
        m_controls.push_back(c);
    }

    // A caption centred under the slider at x (top y), `width` wide.
    void captionUnder(const QString& text, int x, int y, int width) {
        auto* l = new QLabel(text, m_page);
        QFont f = l->font();
        f.setPixelSize(volumeCaptionPx);
        f.setBold(true);
        l->setFont(f);
        l->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        // For a volume caption (width 28) under the slider at 290, the label starts at 290 + 8 -
        // 14 = 284; the height is a fixed 14 px.
        l->setGeometry(x + sliderW / 2 - width / 2, y, width, 14);
    }

    void checks(int x, int y, std::initializer_list<int> numbers) {
        for (int number : numbers) {
            auto* c = new QCheckBox(m_page);
            c->setObjectName(QStringLiteral("CheckBox%1").arg(number));
            // Check boxes are square, a slider's width on a side, and use the slider step so each
            // sits under its drawbar.
            c->setGeometry(x, y, sliderW, sliderW);
            m_controls.push_back({PanelControl::Check, number, c, 0});
            x += sliderStep;
        }
    }

    // One marker above each drawbar from `firstNumber` on, named after it
    // ("Marker400").
    void markers(int x, int y, int firstNumber, std::initializer_list<QColor> colors) {
        // One marker is made per colour, numbered up from firstNumber, so the colour list decides
        // how many there are.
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

    // Moves the list out, leaving the builder's own list moved-from; call it once, after the last
    // control.
    std::vector<PanelControl> take() { return std::move(m_controls); }

private:
    QWidget* m_page;
    std::vector<PanelControl> m_controls;
};

}  // namespace

std::vector<PanelControl> buildPanelPage(QWidget* page) {
    PageBuilder b(page);
    // Twelve colours for the twelve drawbars of a manual, reused for both manuals.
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

    // Manual drawbars with their markers, the value under each slider.
    // Below the selectors on the right, whose boxes end at 156.
    constexpr int manualTop = 162, manualSliders = manualTop + 24;
    b.caption(QStringLiteral("Drawbars Upper"), 8, manualTop);
    b.markers(8, manualTop + 16, 400, manualMarkers);
    b.sliders(8, manualSliders, {{400, 0}, {401, 0}, {402, 125}, {403, 0}, {404, 0}, {405, 0},
                                 {406, 0}, {407, 0}, {408, 0}, {409, 0}, {410, 0}, {411, 0}});
    b.caption(QStringLiteral("Drawbars Lower"), 420, manualTop);
    b.markers(420, manualTop + 16, 500, manualMarkers);
    b.sliders(420, manualSliders, {{500, 0}, {501, 0}, {502, 125}, {503, 0}, {504, 0}, {505, 0},
                                   {506, 0}, {507, 0}, {508, 0}, {509, 0}, {510, 0}, {511, 0}});

    // Volumes: each caption under its own slider, PED (704) between LWR and
    // PERC as the captions read, though it is visited last.
    constexpr int lowerTop = 328, lowerSliders = lowerTop + 24;
    constexpr int volumeX = 290;
    b.caption(QStringLiteral("Drawbars Volume"), volumeX, lowerTop);
    // Volume sliders use the 28 px step: 700 to 703 stand at x 290, 318, 346 and 374, and 705 at
    // 290 + 5 * 28 = 430, leaving slot 4 (x 402) free for 704.
    b.sliders(volumeX, lowerSliders, volumeStep, {{700, 120}, {701, 50}, {702, 120}, {703, 120}});
    b.slider(705, volumeX + 5 * volumeStep, lowerSliders, 120);
    const char* volumeCaptions[] = {"MST", "ROT", "UPR", "LWR", "PED", "PERC"};
    // Six captions over the six slots, set below the value labels at lowerSliders + 100 + 1 + 12.
    for (int i = 0; i < 6; ++i)
        b.captionUnder(QString::fromLatin1(volumeCaptions[i]), volumeX + i * volumeStep,
                       lowerSliders + sliderH + 1 + valueH, volumeStep);

    // Envelopes of the two manuals.
    b.caption(QStringLiteral("A D S R"), 280, manualTop);
    b.caption(QStringLiteral("HDcy"), 368, manualTop);
    b.sliders(280, manualSliders, {{420, 0}, {421, 50}, {422, 125}, {423, 0}});
    // The hold-decay slider stands 4 px right of a fifth envelope slot (280 + 4 * 22 = 368), under
    // the HDcy caption at 368.
    b.slider(425, 372, manualSliders, 64);
    b.caption(QStringLiteral("A D S R"), 692, manualTop);
    b.caption(QStringLiteral("HDcy"), 780, manualTop);
    b.sliders(692, manualSliders, {{520, 0}, {521, 50}, {522, 125}, {523, 0}});
    b.slider(525, 784, manualSliders, 64);

    // "on ADSR" boxes under the drawbars' values.
    constexpr int boxesY = manualSliders + sliderH + valueH + 4;
    // Twelve boxes on the 22 px step line up with the upper drawbars from x 8; the numbers skip
    // 948 and 949.
    b.checks(8, boxesY, {940, 941, 942, 943, 944, 945, 946, 947, 950, 951, 952, 953});
    b.caption(QStringLiteral("on ADSR"), 280, boxesY + 2);
    b.checks(420, boxesY, {960, 961, 962, 963, 964, 965, 966, 967, 970, 971, 972, 973});
    b.caption(QStringLiteral("on ADSR"), 692, boxesY + 2);

    // Pedal.
    b.caption(QStringLiteral("Drawbars Pedal"), 8, lowerTop);
    // The pedal has six drawbars, so it takes the first six manual colours.
    b.markers(8, lowerTop + 16, 600, {brown, brown, cream, cream, black, cream});
    b.sliders(8, lowerSliders, {{600, 125}, {601, 125}, {602, 125}, {603, 60}, {604, 60}, {605, 30}});
    b.caption(QStringLiteral("A D S R"), 150, lowerTop);
    b.caption(QStringLiteral("HDcy"), 238, lowerTop);
    b.sliders(150, lowerSliders, {{620, 0}, {621, 64}, {622, 125}, {623, 50}});
    b.slider(625, 242, lowerSliders, 64);

    b.caption(QStringLiteral("Invert all ADSR Mask Bits"), 576, 42);
    b.switches(576, 58, {{955, "Inv Mask"}});
    b.switches(646, 58, {{975, "Inv Mask"}});

    // 290 + 6 * 28 + 12 = 470: the effect sliders start 12 px past the sixth volume slot.
    constexpr int effectsX = volumeX + 6 * volumeStep + 12;
    b.caption(QStringLiteral("REV  EFX"), effectsX, lowerTop);
    b.sliders(effectsX, lowerSliders, {{711, 120}, {712, 120}});
    // Built after the effect sliders, so 704 is the last entry of the list; moving this call up
    // would move it in that order.
    b.slider(704, volumeX + 4 * volumeStep, lowerSliders, 120);

    return b.take();
}

}  // namespace vorn::remote
