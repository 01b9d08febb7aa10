// What the user made stays until the user sends it or takes it back: values
// changed here survive Connect (when kept) and the read on selection, Esc
// puts back a row's mark with its text, Stop ends Connect as a whole, and the
// Edit menu undoes and redoes value edits and table loads.

#include <QAction>
#include <QProgressBar>
#include <QTableView>
#include <QTest>
#include <QUndoStack>

#include "tests/remote/window_fixture.h"

namespace vorn::remote::test {
namespace {

// Grid rows 1 to 3.
const std::vector<std::vector<std::string>> keepTable = {
    {"1001", "Level", "5", "Scroll", "125"},
    {"1002", "Mode", "1", "None", ""},
    {"1003", "Choice", "2", "DropDwn", ""},
};

class KeepTypedTest : public RemoteWindowTest {
  protected:
    void startKeep() {
        start();
        useTable(keepTable);
        board().setParam(1001, 0);
        board().setParam(1002, 3);
        board().setParam(1003, 2);
        window->show();
        QCoreApplication::processEvents();
    }
    SyncMark mark(int row) { return window->grid().mark(row); }
    QString tooltip(int row) {
        return window->grid()
            .index(ParamGridModel::modelRow(row), colValue)
            .data(Qt::ToolTipRole)
            .toString();
    }
    QTableView* grid() { return f().StringGrid1; }
    void goTo(int col, int row) {
        grid()->setCurrentIndex(window->grid().index(ParamGridModel::modelRow(row), col));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Types `text` into a cell as a user does; the editor stays open.
    QLineEdit* typeInto(int col, int row, const QString& text) {
        goTo(col, row);
        grid()->setFocus();
        QTest::keyClick(grid(), text.at(0).toLatin1());
        QLineEdit* editor = grid()->viewport()->findChild<QLineEdit*>();
        if (editor) QTest::keyClicks(editor, text.mid(1));
        return editor;
    }
    void endTyping(QLineEdit* editor, Qt::Key key) {
        QTest::keyClick(editor, key);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The Edit menu's action; a missing one fails the test (and is not used).
    QAction* action(const char* name) {
        QAction* a = window->findChild<QAction*>(QString::fromLatin1(name));
        if (!a) {
            ADD_FAILURE() << "no action " << name;
            a = &m_missing;
        }
        return a;
    }
    QAction m_missing;
    std::vector<std::string> setLines(const std::vector<std::string>& lines) {
        std::vector<std::string> sets;
        for (const auto& l : lines)
            if (l.find('=') != std::string::npos) sets.push_back(l);
        return sets;
    }
};

// Typed (and loaded) before connecting; Connect asks once and, kept, reads
// the board's values beside them; Send Changed then sends them.
TEST_F(KeepTypedTest, ConnectKeepsValuesChangedHereWhenAskedTo) {
    startKeep();
    QLineEdit* editor = typeInto(colValue, 1, QStringLiteral("50"));
    ASSERT_NE(editor, nullptr);
    endTyping(editor, Qt::Key_Return);
    goTo(colNumber, 1);
    const size_t from = lineMark();
    clickConnect();  // the question's first answer: keep them
    ASSERT_TRUE(link.connected);
    const QStringList asked = prompter.texts(ScriptedPrompter::Shown::Ask);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].startsWith(QStringLiteral("3 Parameters of the table hold values")))
        << asked[0].toStdString();
    EXPECT_EQ(cell(colValue, 1), QStringLiteral("50"));
    EXPECT_EQ(cell(colValue, 2), QStringLiteral("1"));  // loaded, also kept
    EXPECT_EQ(mark(1), SyncMark::Changed);
    EXPECT_EQ(mark(3), SyncMark::OnBoard);  // the board holds the same value
    EXPECT_TRUE(tooltip(1).endsWith(QStringLiteral("Vorn holds 0"))) << tooltip(1).toStdString();
    const QStringList lines = console();
    EXPECT_TRUE(lines.contains(
        QStringLiteral("### Kept 2 Parameters changed here; 2 of them differ from Vorn:")))
        << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("###   1001 Level: table 50, Vorn 0")));
    // Read, nothing of the table written (Read Panel echoes the panel's own).
    for (const std::string& line : setLines(linesSince(from)))
        EXPECT_NE(line.rfind("100", 0), 0u) << line;
    EXPECT_EQ(board().param(1001), 0);

    window->Timer1->stop();
    const size_t send = lineMark();
    f().BtnSendChanged->click();
    EXPECT_EQ(linesSince(send), (std::vector<std::string>{"1001=50!", "1002=1!"}));
    EXPECT_EQ(mark(1), SyncMark::OnBoard);
    EXPECT_EQ(tooltip(1).indexOf(QStringLiteral("Vorn holds")), -1);
}

TEST_F(KeepTypedTest, ConnectTakesTheBoardsValuesWhenToldSo) {
    startKeep();
    prompter.answerAsk(ScriptedPrompter::Answer::No);
    clickConnect();
    EXPECT_EQ(cell(colValue, 1), QStringLiteral("0"));
    EXPECT_EQ(cell(colValue, 2), QStringLiteral("3"));
    EXPECT_EQ(mark(1), SyncMark::OnBoard);
    // Nothing changed here any more: a second Connect does not ask.
    f().CloseBtn->click();
    clickConnect();
    EXPECT_EQ(prompter.count(ScriptedPrompter::Shown::Ask), 1);
}

TEST_F(KeepTypedTest, TheReadOnSelectionKeepsAValueChangedHere) {
    startKeep();
    openLinkQuietly();
    window->grid().setCell(colValue, 1, "50");
    const size_t from = lineMark();
    goTo(colText, 1);
    EXPECT_EQ(linesSince(from), std::vector<std::string>{"1001?"});
    EXPECT_EQ(cell(colValue, 1), QStringLiteral("50"));
    EXPECT_EQ(mark(1), SyncMark::Changed);
    EXPECT_TRUE(tooltip(1).endsWith(QStringLiteral("Vorn holds 0")));
    // On the value cell the slider shows it and sends nothing.
    const size_t on = lineMark();
    goTo(colValue, 1);
    EXPECT_EQ(linesSince(on), std::vector<std::string>{"1001?"});
    EXPECT_EQ(cell(colValue, 1), QStringLiteral("50"));
}

// Esc takes back the text and the mark: the row is no more changed than before.
TEST_F(KeepTypedTest, EscPutsBackTheMarkWithTheText) {
    startKeep();
    openLinkQuietly();
    f().BtnReadAllParams->click();
    ASSERT_EQ(mark(1), SyncMark::OnBoard);
    QLineEdit* editor = typeInto(colValue, 1, QStringLiteral("77"));
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(mark(1), SyncMark::Changed);
    endTyping(editor, Qt::Key_Escape);
    EXPECT_EQ(cell(colValue, 1), QStringLiteral("0"));
    EXPECT_EQ(mark(1), SyncMark::OnBoard);
    goTo(colNumber, 1);
    f().Memo1->clear();
    const size_t from = lineMark();
    f().BtnSendChanged->click();
    EXPECT_TRUE(linesSince(from).empty());
    EXPECT_EQ(console().last(), QStringLiteral("### No changed Parameters to send."));
}

// Stop during Connect's Read All ends the whole sequence: Read Panel would
// write the sliders it moves back to the board.
TEST_F(RemoteWindowTest, StopDuringConnectEndsTheSequenceAndSendsNothing) {
    start();
    std::vector<std::vector<std::string>> rows;
    for (int n = 0; n < 120; ++n) rows.push_back({std::to_string(1000 + n), "", "0", "None", ""});
    useTable(rows);
    window->show();
    prompter.answerAsk(ScriptedPrompter::Answer::No);
    auto done = std::make_shared<bool>(false);
    QObject::connect(f().ProgressBar1, &QProgressBar::valueChanged, f().ProgressBar1,
                     [=, this](int v) {
                         if (*done || v != 40 || window->runningTransfer().isEmpty()) return;
                         *done = true;
                         f().BtnStop->click();
                     });
    const size_t from = lineMark();
    clickConnect();
    ASSERT_TRUE(*done);
    const auto lines = linesSince(from);
    for (const auto& l : lines) EXPECT_EQ(l.find('='), std::string::npos) << l;
    const QStringList shown = console();
    EXPECT_TRUE(shown.contains(QStringLiteral(
        "### Connect stopped: the Panel Controls were not read and nothing was sent to Vorn.")))
        << shown.join('\n').toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("### All Panel Controls read from Vorn.")));
    EXPECT_TRUE(link.connected);
}

TEST_F(KeepTypedTest, UndoAndRedoAValueEditSendAsTheEditorDoes) {
    startKeep();
    openLinkQuietly();
    f().BtnReadAllParams->click();
    ASSERT_EQ(action("ActionUndo")->shortcut(), QKeySequence(QKeySequence::Undo));
    ASSERT_TRUE(
        action("ActionRedo")->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)));
    goTo(colValue, 3);
    f().ComboBox_sg->setCurrentIndex(3);
    emit f().ComboBox_sg->activated(3);
    goTo(colNumber, 3);
    const size_t from = lineMark();
    action("ActionUndo")->trigger();
    EXPECT_EQ(cell(colValue, 3), QStringLiteral("2"));
    EXPECT_EQ(mark(3), SyncMark::OnBoard);
    action("ActionRedo")->trigger();
    EXPECT_EQ(cell(colValue, 3), QStringLiteral("3"));
    EXPECT_EQ(linesSince(from), (std::vector<std::string>{"1003=2!", "1003=3!"}));

    // A typed edit is one step; undone while not connected it gets back its
    // text and its mark, and nothing is sent.
    f().CloseBtn->click();
    QLineEdit* editor = typeInto(colValue, 2, QStringLiteral("42"));
    ASSERT_NE(editor, nullptr);
    endTyping(editor, Qt::Key_Return);
    EXPECT_EQ(mark(2), SyncMark::Changed);
    action("ActionUndo")->trigger();
    EXPECT_EQ(cell(colValue, 2), QStringLiteral("3"));
    EXPECT_EQ(mark(2), SyncMark::OnBoard);
    EXPECT_TRUE(linesSince(from).size() == 2);
}

// A file loaded and a Read All are one step each; what an undo puts back is
// not on the board, and nothing is sent for it.
TEST_F(KeepTypedTest, UndoTakesBackALoadOrAReadAllAsOneStep) {
    startKeep();
    loadTableBytes(narrowTable(5));
    EXPECT_EQ(cell(colNumber, 1), QStringLiteral("900"));
    action("ActionUndo")->trigger();
    EXPECT_EQ(cell(colNumber, 1), QStringLiteral("1001"));
    EXPECT_EQ(cell(colValue, 1), QStringLiteral("5"));
    action("ActionRedo")->trigger();
    EXPECT_EQ(cell(colNumber, 1), QStringLiteral("900"));
    action("ActionUndo")->trigger();

    openLinkQuietly();
    f().BtnReadAllParams->click();
    EXPECT_EQ(cell(colValue, 1), QStringLiteral("0"));
    const size_t from = lineMark();
    action("ActionUndo")->trigger();
    EXPECT_EQ(cell(colValue, 1), QStringLiteral("5"));
    EXPECT_EQ(mark(1), SyncMark::Changed);
    EXPECT_EQ(mark(3), SyncMark::OnBoard);  // the same value as read
    EXPECT_TRUE(linesSince(from).empty());
}

// The format allows a number in two rows; the load goes on and says which.
TEST_F(RemoteWindowTest, ALoadNamesTheRowsThatRepeatANumber) {
    start();
    loadTableBytes("4\r\n3\r\nParam,Description,Value\r\n1001,a,5\r\n1002,b,7\r\n1001,c,9\r\n");
    EXPECT_TRUE(console().contains(QStringLiteral(
        "##### Warning: Parameter 1001 is in rows 1 and 3: Vorn keeps the value sent last.")))
        << console().join('\n').toStdString();
    EXPECT_EQ(cell(colValue, 3), QStringLiteral("9"));
}

}  // namespace
}  // namespace vorn::remote::test
