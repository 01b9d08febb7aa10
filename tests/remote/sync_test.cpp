// The tester's sync marks on the simulated board in virtual time: each mark
// and what earns it, the legend's counts, Send Changed and Compare with Board,
// and the panel and the table following each other.

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QScrollBar>
#include <QTableView>
#include <QTest>

#include "remote/click_panel.h"
#include "tests/remote/window_fixture.h"

namespace vorn::remote::test {
namespace {

// Grid rows 1 to 7. Numbers 300..320 have no panel control; 400 and 900 have.
const std::vector<std::vector<std::string>> syncTable = {
    {"#", "Group", "", "", ""},
    {"300", "Level", "10", "Scroll", "125"},
    {"301", "Mode", "1", "None", ""},
    {"302", "Choice", "2", "DropDwn", ""},
    {"400", "Drawbar 16'", "0", "Scroll", "125"},
    {"900", "Perc ON", "0", "Button", ""},
    {"320", "Other", "5", "None", ""},
};

class SyncTest : public RemoteWindowTest {
  protected:
    void startSync(const std::string& knobs = {}) {
        start(knobs);
        useTable(syncTable);
        window->show();
        QCoreApplication::processEvents();
    }
    SyncMark mark(int row) { return window->grid().mark(row); }
    QTableView* grid() { return f().StringGrid1; }
    void goTo(int col, int row) {
        grid()->setCurrentIndex(window->grid().index(ParamGridModel::modelRow(row), col));
    }
    // Types `text` into a cell as a user does: the first key opens the cell's
    // editor, which stays open (moving on would read the row afresh).
    // `typedFrom` marks the board's lines after the move to the cell.
    void typeInto(int col, int row, const QString& text) {
        goTo(col, row);
        // The editor of the cell left behind goes now, not at the next turn.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        typedFrom = lineMark();
        grid()->setFocus();
        QTest::keyClick(grid(), text.at(0).toLatin1());
        QLineEdit* editor = grid()->viewport()->findChild<QLineEdit*>();
        ASSERT_NE(editor, nullptr);
        QTest::keyClicks(editor, text.mid(1));
    }
    size_t typedFrom = 0;
    const PanelControl& control(int number) {
        for (const PanelControl& c : window->panelControls())
            if (c.number == number) return c;
        ADD_FAILURE() << "no panel control " << number;
        return window->panelControls().front();
    }
    QScrollBar* slider(int n) { return static_cast<QScrollBar*>(control(n).widget); }
};

TEST_F(SyncTest, EachMarkAndWhatEarnsIt) {
    startSync("reply.302=302=-3");
    // A loaded table is changed here, row for row; title rows have no mark.
    EXPECT_EQ(mark(1), SyncMark::None);
    for (int row = 2; row <= 7; ++row) EXPECT_EQ(mark(row), SyncMark::Changed) << row;

    // Edited while not connected: changed here, and nothing could be sent.
    typeInto(colValue, 7, QStringLiteral("6"));
    EXPECT_EQ(cell(colValue, 7), QStringLiteral("6"));
    EXPECT_EQ(mark(7), SyncMark::Changed);

    openLinkQuietly();
    board().setParam(300, 10);
    board().setParam(301, 1);
    f().BtnReadAllParams->click();
    EXPECT_EQ(mark(2), SyncMark::OnBoard);  // read
    EXPECT_EQ(mark(4), SyncMark::Failed);   // "(Error!)"
    EXPECT_EQ(cell(colValue, 4), QStringLiteral("(Error!)"));

    // Typed into a Scroll row: shown, not sent, so changed here.
    typeInto(colValue, 2, QStringLiteral("99"));
    EXPECT_EQ(cell(colValue, 2), QStringLiteral("99"));
    EXPECT_EQ(mark(2), SyncMark::Changed);
    EXPECT_EQ(linesSince(typedFrom), std::vector<std::string>{});
    EXPECT_EQ(board().param(300), 10);

    // Beyond the row's limit: out of range, until the limit allows it.
    typeInto(colValue, 5, QStringLiteral("200"));
    EXPECT_EQ(mark(5), SyncMark::OutOfRange);
    window->grid().setCell(colLimit, 5, "255");
    EXPECT_EQ(mark(5), SyncMark::Changed);

    // Typed into a "None" row while connected: sent and acknowledged.
    typeInto(colValue, 3, QStringLiteral("4"));
    EXPECT_EQ(linesSince(typedFrom), (std::vector<std::string>{"301=4!"}));
    EXPECT_EQ(mark(3), SyncMark::OnBoard);

    // The legend counts what the grid shows.
    window->updateSyncLegend();
    const SyncCounts counts = window->grid().syncCounts();
    EXPECT_EQ(counts, (SyncCounts{.onBoard = 3, .changed = 2, .failed = 1, .outOfRange = 0}));
    const QString legend = window->syncLegend()->text();
    for (const char* part : {"on board: 3", "changed here: 2", "failed: 1", "out of range: 0"})
        EXPECT_TRUE(legend.contains(QLatin1String(part))) << part << " in " << legend.toStdString();
}

TEST_F(SyncTest, TheValueTintAndTooltipSayTheMark) {
    startSync();
    const QModelIndex value = window->grid().index(ParamGridModel::modelRow(2), colValue);
    EXPECT_EQ(value.data(Qt::BackgroundRole).value<QColor>(),
              ParamGridModel::markColor(SyncMark::Changed));
    EXPECT_TRUE(value.data(Qt::ToolTipRole).toString().startsWith(QStringLiteral("Changed here")));
    const QModelIndex title = window->grid().index(ParamGridModel::modelRow(1), colValue);
    EXPECT_FALSE(title.data(Qt::BackgroundRole).isValid());
    EXPECT_FALSE(window->grid().index(0, colText).data(Qt::BackgroundRole).isValid());
}

TEST_F(SyncTest, EditorChangesAreOnBoardWhenAcknowledgedAndChangedWhileNotConnected) {
    startSync();
    goTo(colValue, 4);
    f().ComboBox_sg->setCurrentIndex(3);
    emit f().ComboBox_sg->activated(3);
    EXPECT_EQ(mark(4), SyncMark::Changed);  // not connected

    openLinkQuietly();
    board().setParam(302, 3);
    goTo(colNumber, 4);
    goTo(colValue, 4);
    EXPECT_EQ(mark(4), SyncMark::OnBoard);  // the read on selection
    f().ComboBox_sg->setCurrentIndex(1);
    emit f().ComboBox_sg->activated(1);
    EXPECT_EQ(board().param(302), 1);
    EXPECT_EQ(mark(4), SyncMark::OnBoard);  // acknowledged
}

TEST_F(SyncTest, SendChangedSendsOnlyChangedRowsAsSendAllDoes) {
    startSync();
    openLinkQuietly();
    f().BtnReadAllParams->click();  // everything on board
    window->grid().setCell(colValue, 2, "77");
    window->grid().setMark(2, SyncMark::Changed);
    window->grid().setCell(colValue, 7, "8");
    window->grid().setMark(7, SyncMark::Changed);
    window->grid().setCell(colValue, 5, "300");  // out of range and changed: kept back
    window->grid().setMark(5, SyncMark::Changed);
    f().CheckWriteEEPROM->setChecked(true);
    f().Memo1->clear();
    const size_t at = lineMark();
    f().BtnSendChanged->click();

    EXPECT_EQ(linesSince(at), (std::vector<std::string>{"wen=1", "300=77!", "wen=1", "320=8!"}));
    EXPECT_EQ(mark(2), SyncMark::OnBoard);
    EXPECT_EQ(mark(7), SyncMark::OnBoard);
    EXPECT_EQ(mark(5), SyncMark::OutOfRange);
    EXPECT_EQ(console(), (QStringList{QStringLiteral("### Not sent, out of range: 400"),
                                      QStringLiteral("300=77"), QStringLiteral("320=8"),
                                      QStringLiteral("### 2 changed Parameters sent to Vorn.")}));
    EXPECT_TRUE(window->Timer1->isActive());

    // Nothing left to send: nothing goes out.
    const size_t again = lineMark();
    f().BtnSendChanged->click();
    EXPECT_TRUE(linesSince(again).empty());
    EXPECT_EQ(console().last(), QStringLiteral("### No changed Parameters to send."));
}

TEST_F(SyncTest, ASetWithoutAcknowledgementFailsItsRow) {
    startSync("silent=1");
    openLinkQuietly();
    f().BtnSendAllParams->click();
    for (int row : {2, 3, 4, 5, 6, 7}) EXPECT_EQ(mark(row), SyncMark::Failed) << row;
    typeInto(colValue, 3, QStringLiteral("5"));  // a "None" row sends as it is typed
    EXPECT_EQ(mark(3), SyncMark::Failed);
}

TEST_F(SyncTest, CompareMarksWhatDiffersAndKeepsTheTablesValues) {
    startSync("reply.320=320=-1");
    openLinkQuietly();
    board().setParam(300, 10);  // same
    board().setParam(301, 9);   // differs
    board().setParam(302, 2);
    board().setParam(400, 0);
    board().setParam(900, 255);  // differs
    const size_t at = lineMark();
    f().BtnCompare->click();

    EXPECT_EQ(linesSince(at),
              (std::vector<std::string>{"300?", "301?", "302?", "400?", "900?", "320?"}));
    for (const auto& [row, value] : std::vector<std::pair<int, const char*>>{
             {2, "10"}, {3, "1"}, {4, "2"}, {5, "0"}, {6, "0"}, {7, "5"}})
        EXPECT_EQ(cell(colValue, row), QLatin1String(value)) << row;
    EXPECT_EQ(mark(2), SyncMark::OnBoard);
    EXPECT_EQ(mark(3), SyncMark::Changed);
    EXPECT_EQ(mark(6), SyncMark::Changed);
    EXPECT_EQ(mark(7), SyncMark::Failed);
    const QStringList tail = console().mid(console().size() - 4);
    EXPECT_EQ(tail, (QStringList{QStringLiteral("### Compare with Board: 3 of 6 Parameters differ:"),
                                 QStringLiteral("###   301 Mode: table 1, Vorn 9"),
                                 QStringLiteral("###   900 Perc ON: table 0, Vorn 255"),
                                 QStringLiteral("###   320 Other: table 5, no answer from Vorn")}));
    // Compare shows nothing on the panel: the table keeps what it had.
    EXPECT_EQ(window->switchStates[0], false);
}

TEST_F(SyncTest, APanelControlsSendMovesItsTableRow) {
    startSync();
    slider(400)->setValue(8);  // not connected
    EXPECT_EQ(cell(colValue, 5), QStringLiteral("8"));
    EXPECT_EQ(mark(5), SyncMark::Changed);

    openLinkQuietly();
    const size_t at = lineMark();
    slider(400)->setValue(9);
    static_cast<ClickPanel*>(control(900).widget)->clicked();
    EXPECT_EQ(linesSince(at), (std::vector<std::string>{"400=9", "900=255"}));
    EXPECT_EQ(cell(colValue, 5), QStringLiteral("9"));
    EXPECT_EQ(mark(5), SyncMark::OnBoard);
    EXPECT_EQ(cell(colValue, 6), QStringLiteral("255"));
    EXPECT_EQ(mark(6), SyncMark::OnBoard);
}

TEST_F(SyncTest, ValuesReadIntoTheTableShowOnThePanelWithoutASend) {
    startSync();
    openLinkQuietly();
    board().setParam(400, 90);
    board().setParam(900, 255);
    const size_t at = lineMark();
    f().BtnReadAllParams->click();
    EXPECT_EQ(slider(400)->value(), 90);
    EXPECT_TRUE(window->switchStates[0]);
    EXPECT_EQ(control(400).valueLabel->text(), QStringLiteral("90"));
    const std::vector<std::string> lines = linesSince(at);
    EXPECT_EQ(lines, (std::vector<std::string>{"300?", "301?", "302?", "400?", "900?", "320?"}));

    // The read on selection does the same.
    board().setParam(400, 33);
    const size_t sel = lineMark();
    goTo(colText, 5);
    EXPECT_EQ(linesSince(sel), (std::vector<std::string>{"400?"}));
    EXPECT_EQ(slider(400)->value(), 33);
}

}  // namespace
}  // namespace vorn::remote::test
