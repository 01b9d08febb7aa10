// The panel page on the simulated board in virtual time: the map of controls,
// each change action with what it sends and how long it pauses, Read Panel
// (which sends back what it changed), Send Panel and Reset Panel.

#include <QCheckBox>
#include <QComboBox>
#include <QScrollBar>
#include <QTest>

#include "remote/click_panel.h"
#include "tests/remote/window_fixture.h"

namespace vorn::remote::test {
namespace {

// Fixture helpers that look up a panel control by its parameter number and view its widget as the
// kind the test expects.
class PanelTest : public RemoteWindowTest {
  public:
    using RemoteWindowTest::f;
    // Linear search in visiting order; on a miss it records a failure and returns the first
    // control, so callers still get a reference and the test goes on.
    const PanelControl& control(int number) {
        for (const PanelControl& c : window->panelControls())
            if (c.number == number) return c;
        ADD_FAILURE() << "no panel control " << number;
        return window->panelControls().front();
    }
    // The static_cast is unchecked, so these helpers rely on the caller naming a number whose
    // widget is of that kind.
    QScrollBar* slider(int n) { return static_cast<QScrollBar*>(control(n).widget); }
    QCheckBox* box(int n) { return static_cast<QCheckBox*>(control(n).widget); }
    ClickPanel* tab(int n) { return static_cast<ClickPanel*>(control(n).widget); }
    // A switch shows its state only in this colour: lime when on, darkGreen when off.
    QColor colorOf(int n) { return tab(n)->palette().color(QPalette::Window); }
    QString label() { return f().LabelParamSent->text(); }
    // A user's choice in a selector: the selection, then the toolkit's signal.
    void choose(QComboBox* c, int index) {
        c->setCurrentIndex(index);
        emit c->activated(index);
    }
};

// Both ends are included, so range(900, 907) yields eight numbers.
std::vector<int> range(int from, int to) {
    std::vector<int> v;
    for (int n = from; n <= to; ++n) v.push_back(n);
    return v;
}

// The order of panelControls is the visiting order; the Read Panel and Send Panel tests below
// build their expected lines by walking it.
TEST_F(PanelTest, ControlsFollowTheMapInVisitingOrder) {
    start();
    std::vector<int> expected;
    auto add = [&](std::vector<int> part) {
        expected.insert(expected.end(), part.begin(), part.end());
    };
    add(range(900, 907));
    add(range(910, 917));
    add(range(920, 927));
    add({957, 956, 977});
    add(range(400, 411));
    add(range(500, 511));
    add({700, 701, 702, 703, 705, 420, 421, 422, 423, 425, 520, 521, 522, 523, 525});
    add(range(940, 947));
    add(range(950, 953));
    add(range(960, 967));
    add(range(970, 973));
    add(range(600, 605));
    add({620, 621, 622, 623, 625, 955, 975, 711, 712, 704});
    std::vector<int> numbers;
    for (const PanelControl& c : window->panelControls()) numbers.push_back(c.number);
    EXPECT_EQ(numbers, expected);

    const std::pair<int, const char*> captions[] = {
        {900, "Perc ON"},   {907, "FAST"},     {911, "Spkr Sim"}, {927, "Ramp Up"},
        {956, "2nd Voice"}, {977, "ADSR Lwr"}, {955, "Inv Mask"}, {975, "Inv Mask"}};
    for (const auto& [n, text] : captions)
        EXPECT_EQ(tab(n)->text(), QString::fromLatin1(text)) << n;
    // Every control's tooltip names its parameter; switches alone also get a fixed 66x20 size, the
    // off colour and bold cream text.
    for (const PanelControl& c : window->panelControls()) {
        EXPECT_EQ(c.widget->toolTip(), QStringLiteral("Parameter %1").arg(c.number));
        if (c.kind != PanelControl::Switch) continue;
        EXPECT_EQ(c.widget->size(), QSize(66, 20));
        EXPECT_EQ(colorOf(c.number), darkGreen);
        EXPECT_EQ(c.widget->palette().color(QPalette::WindowText), QColor(255, 251, 240));
        EXPECT_TRUE(c.widget->font().bold());
    }
    // Sliders whose start position is not 0; Reset Panel moves sliders back to their start
    // positions.
    const std::pair<int, int> starts[] = {{402, 125}, {502, 125}, {701, 50}, {705, 120},
                                          {704, 120}, {421, 50},  {425, 64}, {603, 60},
                                          {605, 30},  {623, 50},  {712, 120}};
    for (const auto& [n, pos] : starts) EXPECT_EQ(slider(n)->value(), pos) << n;
    // The drawbar markers: one above each drawbar, in its slider's column.
    const QColor brown(128, 64, 64), cream(255, 251, 240), black(0, 0, 0), grey(128, 128, 128);
    const std::vector<QColor> manual = {brown, brown, cream, cream, black, cream,
                                        black, black, cream, grey,  grey,  grey};
    const std::vector<QColor> pedal = {brown, brown, cream, cream, black, cream};
    // The rows starting at 400 and 500 have twelve drawbars and the row starting at 600 has six;
    // marker first+i shares slider first+i's x and lies above it.
    for (const auto& [first, colors] :
         {std::pair{400, manual}, std::pair{500, manual}, std::pair{600, pedal}}) {
        for (size_t i = 0; i < colors.size(); ++i) {
            const int n = first + int(i);
            auto* marker = window->findChild<QWidget*>(QStringLiteral("Marker%1").arg(n));
            ASSERT_NE(marker, nullptr) << n;
            EXPECT_EQ(marker->palette().color(QPalette::Window), colors[i]) << n;
            EXPECT_EQ(marker->x(), slider(n)->x()) << n;
            EXPECT_LT(marker->y(), slider(n)->y()) << n;
        }
    }
    EXPECT_EQ(f().ComboBoxOrganType->itemText(4), QStringLiteral("Böhm Sine"));
    EXPECT_EQ(f().ComboBoxVibratoKnob->currentIndex(), 5);
}

// A click sends 255 with no '!', while the label shows 1; switchStates[0] follows parameter 900,
// the first switch.
TEST_F(PanelTest, ASwitchClickSends255WhileSendPanelSendsOne) {
    start();
    connectAndSettle();
    window->show();
    size_t mark = lineMark();
    QTest::mouseClick(tab(900), Qt::LeftButton);
    EXPECT_EQ(linesSince(mark), std::vector<std::string>{"900=255"});
    EXPECT_EQ(label(), QStringLiteral("900=1"));
    EXPECT_EQ(colorOf(900), lime);
    EXPECT_TRUE(window->switchStates[0]);

    // Send Panel sends the switch's state as 1 with '!', and 901, which was never clicked, as 0.
    mark = lineMark();
    f().BtnSendPanel->click();
    const std::vector<std::string> sent = linesSince(mark);
    EXPECT_NE(std::find(sent.begin(), sent.end(), "900=1!"), sent.end());
    EXPECT_NE(std::find(sent.begin(), sent.end(), "901=0!"), sent.end());

    // A second click turns the switch off again and sends 0.
    mark = lineMark();
    QTest::mouseClick(tab(900), Qt::LeftButton);
    EXPECT_EQ(linesSince(mark), std::vector<std::string>{"900=0"});
    EXPECT_EQ(label(), QStringLiteral("900=0"));
    EXPECT_EQ(colorOf(900), darkGreen);
}

// One change made by the user: what goes to the board, what the label shows,
// and the pause after it.
struct Change {
    const char* name;
    std::function<void(PanelTest&)> act;
    // When no line is given, nothing is sent even while connected.
    const char* line;   // nullptr: nothing
    const char* label;  // nullptr: the label keeps "(Param/Value)"
    // Least time, in virtual milliseconds, that the action waits after the change; the test allows
    // up to 3 ms more.
    uint32_t pauseMs;
};
// Lets gtest print a parameter by its name, since the act function cannot be printed.
void PrintTo(const Change& c, std::ostream* os) {
    *os << c.name;
}

// Each Change runs twice: once with the link opened first, once without.
class ChangeAction : public PanelTest,
                     public testing::WithParamInterface<std::tuple<Change, bool>> {};

// The pause does not depend on the link; only the sent line does.
TEST_P(ChangeAction, SendsWhileConnectedAndPausesEitherWay) {
    const auto& [c, connectFirst] = GetParam();
    start();
    if (connectFirst) openLinkQuietly();
    f().LabelParamSent->setText(QStringLiteral("(Param/Value)"));
    const size_t mark = lineMark();
    const uint64_t before = clock.nowUs();
    c.act(*this);
    // Runs the queued work, so the pause shows up on the virtual clock.
    finishWork();
    const uint64_t took = clock.nowUs() - before;
    const std::vector<std::string> none;
    EXPECT_EQ(linesSince(mark), connectFirst && c.line ? std::vector<std::string>{c.line} : none);
    EXPECT_EQ(label(), c.label ? QString::fromLatin1(c.label) : QStringLiteral("(Param/Value)"));
    // For example Slider with 5 ms must take from 5000 up to, but not including, 8000
    // microseconds.
    EXPECT_GE(took, uint64_t(c.pauseMs) * 1000);
    EXPECT_LT(took, uint64_t(c.pauseMs) * 1000 + 3000);
}

// Sliders pause 5 ms, check boxes and switches 10 ms, the knob 10 ms and the generator type 100
// ms. Slider 600 already starts at 125, so a value of 300 is kept at 125 and nothing changes,
// while 605 starts at 30 and ends at 125. The test port sends 65=4 with neither a label nor a
// pause.
INSTANTIATE_TEST_SUITE_P(
    Controls, ChangeAction,
    testing::Combine(
        testing::Values(
            Change{"Slider", [](PanelTest& t) { t.slider(403)->setValue(77); }, "403=77", "403=77",
                   5},
            Change{"SliderKeptWithin125", [](PanelTest& t) { t.slider(600)->setValue(300); },
                   nullptr, nullptr, 0},  // 600 starts at 125 already
            Change{"PedalSlider", [](PanelTest& t) { t.slider(605)->setValue(300); }, "605=125",
                   "605=125", 5},
            Change{"CheckBox", [](PanelTest& t) { t.box(963)->setChecked(true); }, "963=1", "963=1",
                   10},
            Change{"SwitchOn", [](PanelTest& t) { emit t.tab(917)->clicked(); }, "917=255", "917=1",
                   10},
            Change{"GeneratorConn", [](PanelTest& t) { t.choose(t.f().ComboBoxOrganType, 3); },
                   "988=3", "988=3", 100},
            Change{"VibratoKnob", [](PanelTest& t) { t.choose(t.f().ComboBoxVibratoKnob, 2); },
                   "990=2", "990=2", 10},
            Change{"TestPort", [](PanelTest& t) { t.choose(t.f().ComboBox1, 4); }, "65=4", nullptr,
                   0},
            Change{"SelectorSetByTheProgram",
                   [](PanelTest& t) { t.f().ComboBoxOrganType->setCurrentIndex(6); }, nullptr,
                   nullptr, 0}),
        testing::Bool()),
    [](const auto& info) {
        // Gives names such as SliderConnected or TestPortNotConnected.
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) ? "Connected" : "NotConnected");
    });

// Read Panel queries 988 and 990 first and then each control in visiting order. When a slider had
// to be moved or a box checked, it sends that value back straight after the query; a switch only
// changes colour.
TEST_F(PanelTest, ReadPanelShowsTheBoardAndSendsBackWhatItMoved) {
    start();
    openLinkQuietly();           // the panel keeps its start states
    board().setParam(400, 200);  // start 0: moves to 125 and sends it
    board().setParam(402, 200);  // start 125: stays, nothing to send
    board().setParam(940, 1);    // the box gets checked and says so
    board().setParam(900, 7);    // a switch turns on without a send
    board().setParam(988, 3);
    board().setParam(990, 9);  // no such knob item
    // These sliders are given their current positions, so Read Panel moves none of them and sends
    // nothing for them.
    for (int n : {701, 700, 702, 703, 705, 421, 422, 425, 521, 522, 525, 502, 600,
                  601, 602, 603, 604, 605, 621, 622, 623, 625, 711, 712, 704})
        board().setParam(n, slider(n)->value());  // the others agree with the panel
    const size_t mark = lineMark();
    f().BtnReadPanel->click();

    EXPECT_EQ(slider(400)->value(), 125);
    EXPECT_EQ(slider(402)->value(), 125);
    EXPECT_TRUE(box(940)->isChecked());
    EXPECT_EQ(colorOf(900), lime);
    EXPECT_TRUE(window->switchStates[0]);
    EXPECT_EQ(f().ComboBoxOrganType->currentIndex(), 3);
    // A value with no knob item leaves the selector with no selection.
    EXPECT_EQ(f().ComboBoxVibratoKnob->currentIndex(), -1);

    std::vector<std::string> expected = {"988?", "990?"};
    for (const PanelControl& c : window->panelControls()) {
        expected.push_back(std::to_string(c.number) + "?");
        if (c.number == 400) expected.push_back("400=125");
        if (c.number == 940) expected.push_back("940=1");
    }
    EXPECT_EQ(linesSince(mark), expected);
    EXPECT_EQ(console().last(), QStringLiteral("### All Panel Controls read from Vorn."));
    // After the read, Timer1 is running and the progress bar is back at 0.
    EXPECT_TRUE(window->Timer1->isActive());
    EXPECT_EQ(f().ProgressBar1->value(), 0);
}

// The simulator knob makes the reply to 905 carry no number. The read then stops with one message
// quoting the text it got, 906 is never queried and Timer1 is left stopped.
TEST_F(PanelTest, ReadPanelStopsAtAReplyWithoutANumber) {
    start("reply.905=905=on");
    openLinkQuietly();
    board().setParam(904, 1);
    f().BtnReadPanel->click();
    ASSERT_EQ(prompter.messages().size(), 1);
    EXPECT_TRUE(prompter.messages()[0].contains(QStringLiteral("'on'")))
        << prompter.messages()[0].toStdString();
    EXPECT_EQ(colorOf(904), lime);  // visited before the stop
    EXPECT_EQ(board().queryCount(906), 0);
    EXPECT_FALSE(window->Timer1->isActive());
    EXPECT_NE(console().last(), QStringLiteral("### All Panel Controls read from Vorn."));
}

TEST_F(PanelTest, SendPanelSendsEveryControlInOrderWithItsPacing) {
    start();
    openLinkQuietly();  // the panel keeps its start states
    f().ComboBox1->setCurrentIndex(2);
    box(950)->setChecked(true);
    const size_t mark = lineMark();
    const uint64_t before = clock.nowUs();
    f().BtnSendPanel->click();

    // The test port goes first without '!', then the generator type and the knob. After them comes
    // each control in visiting order: switches and check boxes with '!', sliders without.
    std::vector<std::string> expected = {"65=2", "988=0!", "990=5!"};
    for (const PanelControl& c : window->panelControls()) {
        const std::string n = std::to_string(c.number);
        switch (c.kind) {
            case PanelControl::Switch:
                expected.push_back(n + "=0!");
                break;
            case PanelControl::Check:
                expected.push_back(n + (c.number == 950 ? "=1!" : "=0!"));
                break;
            case PanelControl::Slider:
                expected.push_back(n + "=" +
                                   std::to_string(static_cast<QScrollBar*>(c.widget)->value()));
                break;
        }
    }
    EXPECT_EQ(linesSince(mark), expected);
    // The label is left showing the last control sent, 704, which ends the visiting order.
    EXPECT_EQ(label(), QStringLiteral("704=120"));
    // 500 ms after the generator type, 10 ms after each of the 53 sliders,
    // 100 ms at the end.
    EXPECT_GE(clock.nowUs() - before, (500 + 53 * 10 + 100) * 1000u);
    EXPECT_EQ(console().last(), QStringLiteral("### All Panel Controls sent to Vorn."));
    EXPECT_TRUE(window->Timer1->isActive());
    EXPECT_EQ(f().ProgressBar1->value(), 0);
}

// Reset sends only for controls away from their start value: 701 is already at its start, so it
// sends nothing. The check box is sent before the slider, which is not the visiting order.
// Switches and selectors go back without a send.
TEST_F(PanelTest, ResetPanelSendsOnlyWhatMoved) {
    start();
    openLinkQuietly();  // the panel keeps its start states
    slider(400)->setValue(50);
    slider(701)->setValue(50);  // already at its start
    box(941)->setChecked(true);
    emit tab(903)->clicked();
    choose(f().ComboBoxOrganType, 3);
    choose(f().ComboBoxVibratoKnob, 1);
    choose(f().ComboBox1, 6);
    f().CheckWriteEEPROM->setChecked(true);
    const size_t mark = lineMark();
    f().BtnResetForm->click();

    EXPECT_EQ(linesSince(mark), (std::vector<std::string>{"941=0", "400=0"}));
    EXPECT_EQ(colorOf(903), darkGreen);
    for (bool on : window->switchStates) EXPECT_FALSE(on);
    EXPECT_EQ(slider(400)->value(), 0);
    EXPECT_EQ(f().ComboBoxOrganType->currentIndex(), 0);
    EXPECT_EQ(f().ComboBoxVibratoKnob->currentIndex(), 5);
    EXPECT_EQ(f().ComboBox1->currentIndex(), 0);
    EXPECT_TRUE(f().CheckWriteEEPROM->isChecked());  // not a panel control
    // Reset writes no status line to the console.
    EXPECT_TRUE(console().isEmpty());
}

// With no link, both buttons only set the progress bar back to 0, and the board receives nothing.
TEST_F(PanelTest, WhileNotConnectedReadAndSendPanelOnlyResetTheProgressBar) {
    start();
    f().ProgressBar1->setValue(20);
    f().BtnReadPanel->click();
    EXPECT_EQ(f().ProgressBar1->value(), 0);
    f().ProgressBar1->setValue(20);
    f().BtnSendPanel->click();
    EXPECT_EQ(f().ProgressBar1->value(), 0);
    EXPECT_TRUE(board().received().empty());
    EXPECT_EQ(console().last(), QStringLiteral("### Connection closed."));
}

}  // namespace
}  // namespace vorn::remote::test
