// The grid's in-cell editors on the simulated board in virtual time: which
// editor lies over which cell, what each change writes and sends, the read on
// selection, typing in "None" rows, Enter, and editors that follow scrolling.

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>
#include <QTest>

#include "remote/click_panel.h"
#include "remote/contrast.h"
#include "tests/remote/window_fixture.h"

namespace vorn::remote::test {
namespace {

// Grid rows 1 to 9.
const std::vector<std::vector<std::string>> editorTable = {
    {"#", "Group", "", "", ""},
    {"500", "Scroll row", "50", "Scroll", "100"},
    {"900", "Button row", "1", "Button", ""},
    {"901", "Button 256", "256", "Button", ""},
    {"930", "Bits row", "421", "Bits", ""},  // 0x1A5
    {"940", "DropDwn row", "5", "DropDwn", ""},
    {"950", "None row", "7", "None", ""},
    {"960", "Scroll over", "300", "Scroll", "100"},
    {"970", "Negative limit", "20", "Scroll", "-5"},
};

class EditorTest : public RemoteWindowTest {
  protected:
    // The window on the table above, shown; the board holds the table's
    // values, so the read on selection finds what the cells say, and the
    // rows are marked so.
    void startEditors(const std::string& knobs = {}, bool link = true) {
        start(knobs);
        useTable(editorTable);
        for (size_t r = 0; r < editorTable.size(); ++r)
            if (editorTable[r][0] != "#") {
                board().setParam(std::stoi(editorTable[r][0]), std::stoi(editorTable[r][2]));
                window->grid().setMark(int32_t(r) + 1, SyncMark::OnBoard);
            }
        if (link) openLinkQuietly();
        window->show();
        QCoreApplication::processEvents();
    }
    QTableView* grid() { return f().StringGrid1; }
    // Moves the current cell, after the read of its row.
    void goTo(int col, int row) {
        grid()->setCurrentIndex(window->grid().index(ParamGridModel::modelRow(row), col));
        finishWork();
    }
    int currentRow() { return ParamGridModel::gridRow(grid()->currentIndex().row()); }
    // Where a cell is, in the coordinates of the editors' parent.
    QRect cellOnForm(int col, int row) {
        const QRect r =
            grid()->visualRect(window->grid().index(ParamGridModel::modelRow(row), col));
        return QRect(grid()->viewport()->mapTo(f().centralwidget, r.topLeft()), r.size());
    }
    QColor background(QWidget* w) { return w->palette().color(QPalette::Window); }
    QCheckBox* bit(int n) {
        return window->findChild<QCheckBox*>(QStringLiteral("CheckBit%1").arg(n));
    }
};

TEST_F(EditorTest, AButtonRowTogglesWithinEightBits) {
    startEditors();
    size_t mark = lineMark();
    goTo(colValue, 3);  // value 1
    EXPECT_EQ(linesSince(mark), std::vector<std::string>{"900?"});
    ClickPanel* toggle = f().Panel_sg;
    ASSERT_TRUE(toggle->isVisible());
    const QRect at = cellOnForm(colValue, 3);
    EXPECT_EQ(toggle->geometry(), QRect(at.left() + 50, at.top(), at.width() - 100, at.height()));
    EXPECT_EQ(toggle->text(), QStringLiteral("ON"));
    EXPECT_EQ(background(toggle), lime);
    // White on lime would not read; its nearest colour that does.
    EXPECT_EQ(toggle->palette().color(QPalette::WindowText), readableText(Qt::white, lime));
    EXPECT_GE(contrastRatio(toggle->palette().color(QPalette::WindowText), lime), 4.5);
    EXPECT_EQ(toggle->frameShadow(), QFrame::Sunken);

    mark = lineMark();
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_EQ(cell(colValue, 3), QStringLiteral("254"));
    EXPECT_EQ(toggle->text(), QStringLiteral("ON"));
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_EQ(cell(colValue, 3), QStringLiteral("1"));
    EXPECT_EQ(linesSince(mark), (std::vector<std::string>{"900=254!", "900=1!"}));

    goTo(colValue, 4);  // value 256: the low 8 bits are 0
    EXPECT_EQ(toggle->text(), QStringLiteral("OFF"));
    EXPECT_EQ(background(toggle), QColor(0, 128, 0));
    EXPECT_EQ(toggle->palette().color(QPalette::WindowText), readableText(Qt::black, QColor(0, 128, 0)));
    EXPECT_GE(contrastRatio(toggle->palette().color(QPalette::WindowText), QColor(0, 128, 0)), 4.5);
    EXPECT_EQ(toggle->frameShadow(), QFrame::Raised);
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_EQ(cell(colValue, 4), QStringLiteral("255"));
    EXPECT_EQ(toggle->text(), QStringLiteral("ON"));
    EXPECT_EQ(board().param(901), 255);
}

TEST_F(EditorTest, BitBoxesShowTheLowByteAndKeepTheHigherBits) {
    startEditors();
    const size_t mark = lineMark();
    goTo(colValue, 5);  // 0x1A5
    // Laying the boxes over the cell sends the row's own value once, never
    // the values composed box by box on the way.
    EXPECT_EQ(linesSince(mark), (std::vector<std::string>{"930?", "930=421!"}));
    const QRect at = cellOnForm(colValue, 5);
    for (int n = 0; n < 8; ++n) {
        SCOPED_TRACE(n);
        EXPECT_TRUE(bit(n)->isVisible());
        EXPECT_EQ(bit(n)->isChecked(), ((0x1A5 >> n) & 1) == 1);
        EXPECT_EQ(bit(n)->geometry(), QRect(at.left() + 36 + (7 - n) * 15, at.top() + 3, 15, 15));
    }
    const size_t before = lineMark();
    QTest::mouseClick(bit(0), Qt::LeftButton);
    EXPECT_EQ(cell(colValue, 5), QStringLiteral("420"));  // 0x1A4: bit 8 stays
    EXPECT_EQ(linesSince(before), std::vector<std::string>{"930=420!"});
}

// Clicking onto a Bits row and moving down to the next by key: each
// placement sends at most its row's own value, once.
TEST_F(EditorTest, MovingOverBitsRowsSendsNoComposedValues) {
    start();
    useTable({{"1000", "Bits A", "0", "Bits", ""}, {"1001", "Bits B", "37", "Bits", ""}});
    for (int r = 1; r <= 2; ++r) window->grid().setMark(r, SyncMark::OnBoard);
    board().setParam(1000, 165);
    board().setParam(1001, 0);
    openLinkQuietly();
    window->show();
    QCoreApplication::processEvents();
    size_t mark = lineMark();
    QTest::mouseClick(grid()->viewport(), Qt::LeftButton, {},
                      grid()->visualRect(window->grid().index(0, colValue)).center());
    EXPECT_EQ(currentRow(), 1);
    EXPECT_EQ(linesSince(mark), (std::vector<std::string>{"1000?", "1000=165!"}));
    EXPECT_EQ(cell(colValue, 1), QStringLiteral("165"));
    mark = lineMark();
    QTest::keyClick(grid(), Qt::Key_Down);
    EXPECT_EQ(linesSince(mark), (std::vector<std::string>{"1001?", "1001=0!"}));
    EXPECT_EQ(board().param(1000), 165);
    EXPECT_EQ(board().param(1001), 0);
}

TEST_F(EditorTest, TheZeroToThreeListShowsNoItemForOtherValues) {
    startEditors();
    goTo(colValue, 6);  // value 5
    QComboBox* list = f().ComboBox_sg;
    ASSERT_TRUE(list->isVisible());
    EXPECT_EQ(list->geometry(), cellOnForm(colValue, 6));
    EXPECT_EQ(list->currentIndex(), -1);
    const size_t mark = lineMark();
    list->setCurrentIndex(2);
    emit list->activated(2);
    EXPECT_EQ(cell(colValue, 6), QStringLiteral("2"));
    EXPECT_EQ(linesSince(mark), std::vector<std::string>{"940=2!"});
}

TEST_F(EditorTest, TheSliderRunsFromZeroToTheLimitAndSendsWhereItMoves) {
    startEditors();
    QScrollBar* s = f().ScrollBar_sg;
    size_t mark = lineMark();
    goTo(colValue, 8);  // 300 over a limit of 100
    EXPECT_EQ(s->maximum(), 100);
    EXPECT_EQ(s->value(), 100);
    // The slider stands at its end; the value it cannot show stays, out of
    // range, and the limit is not sent in its place.
    EXPECT_EQ(cell(colValue, 8), QStringLiteral("300"));
    EXPECT_EQ(window->grid().mark(8), SyncMark::OutOfRange);
    EXPECT_EQ(linesSince(mark), (std::vector<std::string>{"960?"}));
    const QRect c = cellOnForm(colValue, 8);
    EXPECT_EQ(s->geometry(), QRect(c.left() + 35, c.top(), c.width() - 35, c.height()));

    mark = lineMark();
    goTo(colValue, 2);  // 50: the slider moves from 100
    s->setValue(60);    // the user drags it
    EXPECT_EQ(linesSince(mark), (std::vector<std::string>{"500?", "500=50!", "500=60!"}));
    EXPECT_EQ(cell(colValue, 2), QStringLiteral("60"));

    // A negative limit counts as 0: the range stays 0 to 0, and 0 is not
    // sent in place of the row's 20.
    mark = lineMark();
    goTo(colValue, 9);
    EXPECT_EQ(s->minimum(), 0);
    EXPECT_EQ(s->maximum(), 0);
    EXPECT_EQ(cell(colValue, 9), QStringLiteral("20"));
    EXPECT_EQ(linesSince(mark), (std::vector<std::string>{"970?"}));

    // Back on a row whose value the slider already shows: nothing to send.
    goTo(colValue, 2);
    goTo(colNumber, 2);
    mark = lineMark();
    goTo(colValue, 2);
    EXPECT_EQ(linesSince(mark), std::vector<std::string>{"500?"});
}

TEST_F(EditorTest, TypingInANoneRowSendsAfterEveryKeyAndEnterMovesDown) {
    startEditors();
    goTo(colValue, 7);
    const size_t mark = lineMark();
    QTest::keyClick(grid(), '1');
    auto* editor = grid()->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, '2');
    EXPECT_EQ(cell(colValue, 7), QStringLiteral("12"));
    EXPECT_EQ(linesSince(mark), (std::vector<std::string>{"950=1!", "950=12!"}));

    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(currentRow(), 8);
    EXPECT_EQ(grid()->currentIndex().column(), colValue);
    EXPECT_EQ(linesSince(mark).at(2), "960?");  // the select action of the new cell
    EXPECT_EQ(cell(colValue, 7), QStringLiteral("12"));
}

// Esc takes back what was typed: the cell gets the text it had when editing
// began, and a "None" row sends that value back as each keystroke did.
TEST_F(EditorTest, EscRestoresTheTextFromBeforeTyping) {
    startEditors();
    goTo(colValue, 7);
    size_t mark = lineMark();
    QTest::keyClick(grid(), '1');
    auto* editor = grid()->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, '2');
    QTest::keyClick(editor, Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the closed editor
    EXPECT_EQ(cell(colValue, 7), QStringLiteral("7"));
    EXPECT_EQ(linesSince(mark), (std::vector<std::string>{"950=1!", "950=12!", "950=7!"}));

    // In a row of another kind the text comes back and nothing is sent.
    goTo(colText, 2);
    mark = lineMark();
    QTest::keyClick(grid(), 'y');
    editor = grid()->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, Qt::Key_Escape);
    EXPECT_EQ(cell(colText, 2), QStringLiteral("Scroll row"));
    EXPECT_TRUE(linesSince(mark).empty());
}

// What is typed is kept as typed, also where Latin-1 has no character for it.
TEST_F(EditorTest, TypedTextKeepsEveryCharacter) {
    startEditors({}, false);
    goTo(colText, 2);
    const QString typed = QStringLiteral("Pegel \u20AC \u03A9");
    QTest::keyClick(grid(), 'P');
    auto* editor = grid()->viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    for (const QChar ch : typed.mid(1))  // keys that have no key code of their own
        QTest::sendKeyEvent(QTest::Click, editor, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    EXPECT_EQ(cell(colText, 2), typed);  // while typing
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(cell(colText, 2), typed);  // and once the edit ended
}

// Typing sends only from the value cell of a "None" row: a number typed into
// the number cell digit by digit would set every parameter on the way.
TEST_F(EditorTest, TypingSendsOnlyFromTheValueCellOfANoneRow) {
    startEditors();
    for (int col : {colNumber, colText, colLimit}) {
        SCOPED_TRACE(col);
        goTo(col, 7);
        const size_t mark = lineMark();
        QTest::keyClick(grid(), '2');
        auto* editor = grid()->viewport()->findChild<QLineEdit*>();
        ASSERT_NE(editor, nullptr);
        for (char ch : std::string("000")) QTest::keyClick(editor, ch);
        QTest::keyClick(editor, Qt::Key_Escape);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(linesSince(mark).empty());
    }
    goTo(colText, 2);  // a "Scroll" row
    const size_t mark = lineMark();
    QTest::keyClick(grid(), 'y');
    EXPECT_TRUE(linesSince(mark).empty());
}

TEST_F(EditorTest, TheKindListLiesOverTheKindCellAndSendsNothing) {
    startEditors();
    goTo(colKind, 2);
    QComboBox* kinds = f().ComboBox_sg2;
    ASSERT_TRUE(kinds->isVisible());
    EXPECT_EQ(kinds->geometry(), cellOnForm(colKind, 2));
    EXPECT_EQ(kinds->currentIndex(), -1);
    EXPECT_EQ(kinds->placeholderText(), QStringLiteral("Select..."));
    EXPECT_FALSE(f().ScrollBar_sg->isVisible());
    const size_t mark = lineMark();
    kinds->setCurrentIndex(3);
    emit kinds->activated(3);
    EXPECT_EQ(cell(colKind, 2), QStringLiteral("Bits"));
    EXPECT_TRUE(linesSince(mark).empty());

    goTo(colLimit, 2);
    EXPECT_FALSE(kinds->isVisible());
}

TEST_F(EditorTest, KeysMoveTheCellAndTakeTheEditorsAlong) {
    startEditors();
    goTo(colValue, 2);
    ASSERT_TRUE(f().ScrollBar_sg->isVisible());
    QTest::keyClick(grid(), Qt::Key_Right);  // the kind cell
    QTest::keyClick(grid(), Qt::Key_Right);  // the limit cell
    EXPECT_EQ(grid()->currentIndex().column(), colLimit);
    EXPECT_FALSE(f().ScrollBar_sg->isVisible());
    EXPECT_FALSE(f().ComboBox_sg2->isVisible());

    goTo(colValue, 9);  // the last row
    QTest::keyClick(grid(), Qt::Key_Return);
    EXPECT_EQ(currentRow(), 9);
    goTo(colValue, 3);
    QTest::keyClick(grid(), Qt::Key_Enter);
    EXPECT_EQ(currentRow(), 4);
}

TEST_F(EditorTest, SelectingATitleRowSendsAndChangesNothing) {
    startEditors();
    const size_t mark = lineMark();
    for (int col : {colNumber, colText, colValue}) goTo(col, 1);
    EXPECT_TRUE(linesSince(mark).empty());
    EXPECT_EQ(cell(colValue, 1), QString());
}

TEST_F(EditorTest, TheReadOnSelectionKeepsTheCellOnErrors) {
    startEditors("reply.940=940=five");
    board().setParam(500, -7);  // a negative answer
    goTo(colText, 2);
    EXPECT_EQ(cell(colValue, 2), QStringLiteral("50"));
    goTo(colText, 6);  // no number in the reply: a box, and the cell stays
    ASSERT_EQ(prompter.messages().size(), 1);
    EXPECT_TRUE(prompter.messages()[0].contains(QStringLiteral("five")));
    EXPECT_EQ(currentRow(), 2);
    board().setParam(901, 17);
    goTo(colText, 4);
    EXPECT_EQ(cell(colValue, 4), QStringLiteral("17"));
}

TEST_F(EditorTest, EditorsFollowTheGridWhenItScrolls) {
    start();
    std::vector<std::vector<std::string>> rows;
    for (int n = 0; n < 80; ++n)
        rows.push_back({std::to_string(400 + n), "", "9", "Scroll", "127"});
    useTable(rows);
    window->show();
    QCoreApplication::processEvents();
    goTo(colValue, 5);
    QScrollBar* s = f().ScrollBar_sg;
    const QRect at = s->geometry();
    grid()->verticalScrollBar()->setValue(2);
    EXPECT_TRUE(s->isVisible());
    EXPECT_EQ(s->geometry(), at.translated(0, -2 * 20));
    grid()->verticalScrollBar()->setValue(10);  // row 5 out of sight
    EXPECT_FALSE(s->isVisible());
    grid()->verticalScrollBar()->setValue(0);
    EXPECT_TRUE(s->isVisible());
    EXPECT_EQ(s->geometry(), at);
}

TEST_F(EditorTest, WhileNotConnectedTheEditorsOnlyChangeTheTable) {
    startEditors({}, false);
    goTo(colValue, 3);
    QTest::mouseClick(f().Panel_sg, Qt::LeftButton);
    EXPECT_EQ(cell(colValue, 3), QStringLiteral("254"));
    goTo(colValue, 8);
    EXPECT_EQ(cell(colValue, 8), QStringLiteral("300"));  // not cut to the limit
    EXPECT_TRUE(board().received().empty());
}

}  // namespace
}  // namespace vorn::remote::test
