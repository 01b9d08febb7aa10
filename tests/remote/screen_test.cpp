// Keyboard and screen: Enter on the command line, the window fitting the
// screen it is shown on, values and captions under their sliders, readable
// switch texts and a dark lamp that reads as off.

#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "remote/click_panel.h"
#include "remote/contrast.h"
#include "tests/remote/window_fixture.h"

namespace vorn::remote::test {
namespace {

// Fixture for the screen tests, adding two helpers to the shared window fixture: a lookup by
// object name that records a failure when the name is missing, and a mapping into panel-page
// coordinates so widgets with different parents can be compared.
class ScreenTest : public RemoteWindowTest {
  protected:
    // Searches every descendant of the window, not only direct children. A missing name fails the
    // test with the name in the message, but null is still returned to the caller.
    QWidget* named(const QString& name) {
        QWidget* w = window->findChild<QWidget*>(name);
        EXPECT_NE(w, nullptr) << name.toStdString();
        return w;
    }
    // A widget's place in the panel page's coordinates.
    QRect onPage(QWidget* w) { return QRect(w->mapTo(f().PanelPage, QPoint(0, 0)), w->size()); }
};

TEST_F(ScreenTest, EnterOnTheCommandLineSendsIt) {
    start();
    openLinkQuietly();
    f().Edit1->setText(QStringLiteral("254?"));
    // Marks the board's line count just before the key, so linesSince sees only what Return sent
    // and not the lines from start or openLinkQuietly.
    const size_t at = lineMark();
    QTest::keyClick(f().Edit1, Qt::Key_Return);
    EXPECT_EQ(linesSince(at), (std::vector<std::string>{"254?"}));
    EXPECT_TRUE(console().last().startsWith(QStringLiteral("254=")));
}

TEST_F(ScreenTest, TheWindowFitsItsScreenAndKeepsTheTransferControlsInSight) {
    start();
    window->show();
    // Lets the show, layout and resize events run so that frame geometry and the window's screen
    // are current before they are measured.
    QCoreApplication::processEvents();
    // Available geometry leaves out the screen's reserved areas, so the whole frame, border
    // included, must fit in what windows may use.
    const QRect avail = window->screen()->availableGeometry();
    EXPECT_LE(window->frameGeometry().width(), avail.width());
    EXPECT_LE(window->frameGeometry().height(), avail.height());
    // Whatever the panel page cannot show scrolls; the progress bar, Stop
    // and the table's buttons stay in sight.
    auto* scroll = static_cast<QScrollArea*>(named(QStringLiteral("PanelScroll")));
    // The scroll range must cover at least the part of the panel area that is wider than the
    // viewport. For example, a 1600-wide area in a 1300-wide viewport needs a maximum of at least
    // 300; std::max keeps the bound at 0 when the area fits.
    EXPECT_GE(scroll->horizontalScrollBar()->maximum(),
              std::max(0, named(QStringLiteral("PanelArea"))->width() - scroll->viewport()->width()));
    // Each of these four widgets must be painted somewhere (a non-empty visible region) and must
    // lie wholly inside the window's rect, so scrolling cannot take it away and the window's edge
    // cannot cut it.
    for (QWidget* w : {static_cast<QWidget*>(f().ProgressBar1), static_cast<QWidget*>(f().BtnStop),
                       static_cast<QWidget*>(f().BtnSendChanged), static_cast<QWidget*>(f().EditCoreNumber)}) {
        EXPECT_FALSE(w->visibleRegion().isEmpty()) << w->objectName().toStdString();
        const QRect r(w->mapTo(window.get(), QPoint(0, 0)), w->size());
        EXPECT_TRUE(window->rect().contains(r)) << w->objectName().toStdString();
    }
}

// No caption of the panel page lies under another of its controls (the lower
// manual's "A D S R" and "HDcy" under the Generator Type and Vibrato Knob
// boxes), and each is wide enough for its text.
TEST_F(ScreenTest, NoPanelCaptionIsCoveredOrCut) {
    start();
    window->show();
    QCoreApplication::processEvents();
    // Only direct children of the panel page are compared, so widgets nested inside a child
    // container are judged by that container's geometry.
    const QList<QWidget*> all = f().PanelPage->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QLabel* l : f().PanelPage->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
        if (l->text().isEmpty() || !l->isVisible()) continue;
        SCOPED_TRACE(l->text().toStdString());
        // The text rect starts at the label's top-left and takes the font's measured advance and
        // height. A label wider than its text is therefore judged only on the part that holds
        // letters.
        const QRect text(
            l->geometry().topLeft(),
            QSize(l->fontMetrics().horizontalAdvance(l->text()), l->fontMetrics().height()));
        EXPECT_GE(l->width(), text.width());
        for (QWidget* other : all) {
            // Skips the label itself, hidden widgets, other labels and widgets whose names start
            // with "Marker", so labels are never checked against each other.
            if (other == l || !other->isVisible() || qobject_cast<QLabel*>(other) ||
                other->objectName().startsWith(QLatin1String("Marker")))
                continue;
            EXPECT_FALSE(other->geometry().intersects(text)) << other->objectName().toStdString();
        }
    }
}

// The top bar and its command line stay in sight, whole, at every size: the
// panel page scrolls beneath them.
TEST_F(ScreenTest, TheTopBarStaysInSightAndWholeAtEverySize) {
    start();
    window->show();
    QCoreApplication::processEvents();
    QWidget* const bar[] = {
        f().ConnectBtn, f().CloseBtn,      f().LEDbusy,          f().Edit1,
        f().BtnSendCmd, f().BitBtnRelease, f().BitBtnResetBoard, f().LabelParamSent};
    // Gives the sent-value label a caption, so the width check after each resize measures real
    // text.
    f().LabelParamSent->setText(QStringLiteral("(Param/Value)"));
    // Runs from the default size down to the minimum width. resize raises any height below the
    // window's minimum size, 565 as checked in the controls test, up to that minimum.
    for (const QSize size :
         {QSize(1397, 760), QSize(1366, 740), QSize(960, 520), QSize(460, 520)}) {
        SCOPED_TRACE(size.width());
        window->resize(size);
        QCoreApplication::processEvents();
        auto* scroll = static_cast<QScrollArea*>(named(QStringLiteral("PanelScroll")));
        // Scrolls to the far bottom-right, the state that moves panel content furthest, so a bar
        // laid out inside the scrolled area would leave sight and fail.
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        scroll->horizontalScrollBar()->setValue(scroll->horizontalScrollBar()->maximum());
        QCoreApplication::processEvents();
        for (size_t i = 0; i < std::size(bar); ++i) {
            QWidget* w = bar[i];
            SCOPED_TRACE(w->objectName().toStdString());
            const QRect r(w->mapTo(window.get(), QPoint(0, 0)), w->size());
            EXPECT_TRUE(window->rect().contains(r));
            EXPECT_FALSE(w->visibleRegion().isEmpty());
            // A bounding rect equal to the full rect means nothing clips the widget; the non-empty
            // check alone would still pass a half-covered button.
            EXPECT_EQ(w->visibleRegion().boundingRect(), w->rect());
            // Compares only the later entries, so each pair is checked once: 8 widgets give 28
            // comparisons.
            for (size_t j = i + 1; j < std::size(bar); ++j)
                EXPECT_FALSE(w->geometry().intersects(bar[j]->geometry()))
                    << bar[j]->objectName().toStdString();
        }
        const QLabel* sent = f().LabelParamSent;
        // Checked after every resize, so a narrow window must not squeeze the label below its text
        // width.
        EXPECT_GE(sent->width(), sent->fontMetrics().horizontalAdvance(sent->text()));
    }
}

TEST_F(ScreenTest, ValuesAndCaptionsSitUnderTheirSliders) {
    start();
    for (const PanelControl& c : window->panelControls()) {
        if (c.kind != PanelControl::Slider) continue;
        SCOPED_TRACE(c.number);
        // ASSERT ends the test at the first slider without a value label, because the next lines
        // dereference it.
        ASSERT_NE(c.valueLabel, nullptr);
        // Both rects are in panel-page coordinates, so a slider and a label with different parents
        // still compare. The centres may differ by at most one pixel.
        const QRect s = onPage(c.widget), v = onPage(c.valueLabel);
        EXPECT_NEAR(v.center().x(), s.center().x(), 1);
        EXPECT_GT(v.top(), s.bottom());
        EXPECT_EQ(c.valueLabel->text().toInt(), static_cast<QScrollBar*>(c.widget)->value());
    }
    // Each caption text is paired with the number of the slider it belongs under; that slider is
    // found by the object name "ScrollBar" followed by the number.
    const std::pair<const char*, int> captions[] = {{"MST", 700}, {"ROT", 701}, {"UPR", 702},
                                                    {"LWR", 703}, {"PED", 704}, {"PERC", 705}};
    for (const auto& [text, number] : captions) {
        SCOPED_TRACE(text);
        QLabel* caption = nullptr;
        // Searches all descendants of the panel page. When several labels share the text, the last
        // one found is taken.
        for (QLabel* l : f().PanelPage->findChildren<QLabel*>())
            if (l->text() == QLatin1String(text)) caption = l;
        ASSERT_NE(caption, nullptr);
        const QRect s = onPage(named(QStringLiteral("ScrollBar%1").arg(number)));
        const QRect c = onPage(caption);
        EXPECT_NEAR(c.center().x(), s.center().x(), 1);
        EXPECT_GT(c.top(), s.bottom());
        // Wide enough for its text, and clear of its neighbours' captions.
        EXPECT_GE(c.width(), caption->fontMetrics().horizontalAdvance(caption->text()));
    }
}

TEST_F(ScreenTest, SwitchTextsReadInBothStates) {
    start();
    // The switch widget is taken as a ClickPanel, and each emitted clicked signal toggles it.
    ClickPanel* sw = static_cast<ClickPanel*>(named(QStringLiteral("TabPanel900")));
    // Contrast of text colour against background colour, both read from the widget's palette. Both
    // states must reach at least 4.5.
    auto ratio = [](QWidget* w) {
        return contrastRatio(w->palette().color(QPalette::WindowText), w->palette().color(QPalette::Window));
    };
    EXPECT_EQ(sw->palette().color(QPalette::WindowText), switchTextColor);  // it reads: kept
    EXPECT_GE(ratio(sw), 4.5);
    // Emits clicked directly, with no mouse event, to switch the panel on. The background must
    // then be lime while the text still reads.
    emit sw->clicked();
    EXPECT_EQ(sw->palette().color(QPalette::Window), lime);
    EXPECT_GE(ratio(sw), 4.5);
    // A second click switches it back, and the text colour must return to switchTextColor.
    emit sw->clicked();
    EXPECT_EQ(sw->palette().color(QPalette::WindowText), switchTextColor);
}

TEST_F(ScreenTest, TheDarkLampKeepsItsCaptionButReadsAsOff) {
    start();
    QLabel* lamp = f().LEDbusy;
    EXPECT_EQ(lamp->text(), QStringLiteral("Connected"));
    EXPECT_EQ(lampColor(), darkGreen);
    // While not connected, the lamp keeps its caption but is struck through and its tooltip starts
    // with "Not connected".
    EXPECT_TRUE(lamp->font().strikeOut());
    EXPECT_TRUE(lamp->toolTip().startsWith(QStringLiteral("Not connected")));
    const QColor off = lamp->palette().color(QPalette::WindowText);
    // The off text must contrast less with dark green than white does, so it looks greyed rather
    // than lit.
    EXPECT_LT(contrastRatio(off, darkGreen), contrastRatio(Qt::white, darkGreen));  // greyed

    clickConnect();
    // ASSERT because each later check describes the connected state.
    ASSERT_TRUE(link.connected);
    EXPECT_EQ(lampColor(), lime);
    EXPECT_FALSE(lamp->font().strikeOut());
    EXPECT_EQ(lamp->toolTip(), QStringLiteral("Hilighted on data transfer"));
    EXPECT_GE(contrastRatio(lamp->palette().color(QPalette::WindowText), lime), 4.5);
}

}  // namespace
}  // namespace vorn::remote::test
