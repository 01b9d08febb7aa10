// Find (Ctrl+F) in the tester's window: the bar opens on the key, typing
// finds the row, Enter and Shift+Enter move on, Esc closes it.

#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTest>

#include "remote/find_bar.h"
#include "tests/remote/window_fixture.h"

namespace vorn::remote::test {
namespace {

// Ctrl+F is clicked on the grid itself, so the window has to be active and the grid focused first;
// otherwise the key and the focus checks that follow would not reach the bar.
TEST_F(RemoteWindowTest, CtrlFFindsARowByNumberOrTextAndMovesOnWithEnter) {
    start();
    useTable({{"1001", "Perc ON", "1", "None", ""},
              {"1002", "Vibrato", "2", "None", ""},
              {"1003", "perc decay", "3", "None", ""},
              {"1004", "Reverb", "4", "None", ""}});
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    f().StringGrid1->setFocus();
    QTest::keyClick(f().StringGrid1, Qt::Key_F, Qt::ControlModifier);
    FindBar* bar = window->findBar();
    ASSERT_TRUE(bar->isVisible());
    auto* edit = bar->findChild<QLineEdit*>(QStringLiteral("FindEdit"));
    auto* status = bar->findChild<QLabel*>(QStringLiteral("FindStatus"));
    ASSERT_TRUE(edit->hasFocus());
    // Reports the current cell as a 1-based row and a column index, so the expected pairs read
    // like the grid's own row numbers.
    const auto current = [&] {
        const QModelIndex i = f().StringGrid1->currentIndex();
        return std::pair<int, int>(i.row() + 1, i.column());
    };

    // The search runs as each key arrives, and only the final state is checked: "1004" matches
    // only row 4's number column.
    QTest::keyClicks(edit, "1004");
    EXPECT_EQ(current(), (std::pair<int, int>(4, colNumber)));
    EXPECT_EQ(status->text(), QStringLiteral("1 of 1"));

    edit->clear();
    // The cursor is still on row 4 from the number search, so the first "PERC" match is reached by
    // wrapping to row 1; "Perc ON" and "perc decay" both match, so case is ignored.
    QTest::keyClicks(edit, "PERC");
    EXPECT_EQ(current(), (std::pair<int, int>(1, colText)));  // round the end
    // Enter moves to the next match, and the status gives its place among all matches.
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(current(), (std::pair<int, int>(3, colText)));
    EXPECT_EQ(status->text(), QStringLiteral("2 of 2"));
    QTest::keyClick(edit, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(current(), (std::pair<int, int>(1, colText)));
    QTest::keyClick(edit, Qt::Key_F3);
    EXPECT_EQ(current(), (std::pair<int, int>(3, colText)));

    // "PERCx" matches no row, so the status changes while the current cell is left alone.
    QTest::keyClicks(edit, "x");
    EXPECT_EQ(status->text(), QStringLiteral("not found"));
    EXPECT_EQ(current(), (std::pair<int, int>(3, colText)));  // stays where it was
    QTest::keyClick(edit, Qt::Key_Escape);
    EXPECT_FALSE(bar->isVisible());
}

}  // namespace
}  // namespace vorn::remote::test
