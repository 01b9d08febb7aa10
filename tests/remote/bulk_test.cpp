// Read All Params, Send All Params and Upstream Core File in the window, on the
// simulated board in virtual time; and the DAT file reader on its own.

#include <QCheckBox>
#include <QEvent>
#include <QProgressBar>
#include <QTableView>

#include "remote/bulk_transfer.h"
#include "tests/remote/window_fixture.h"

namespace vorn::remote::test {
namespace {

// ASSERT in a void helper only returns from this helper when it fails, and the calling test
// carries on.
void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Counts the paint events a widget gets.
class PaintCounter : public QObject {
  public:
    int paints = 0;
    // Returning false lets the paint event still reach the widget.
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
};

// Numbers that are not on the panel page, so Connect's Read Panel leaves them be.
const std::vector<std::vector<std::string>> smallTable = {
    {"#", "Levels", "", "", ""},
    {"300", "Level A", "0", "Scroll", "127"},
    {"301", "Level B", "0", "Scroll", "127"},
    {"#", "Tabs", "", "", ""},
    {"310", "Tab", "0", "Button", ""},
};

// ---- Read All Params --------------------------------------------------------------

TEST_F(RemoteWindowTest, ReadAllFillsTheValuesAsksNoTitleRowAndMarksErrors) {
    // The board's reply to 301 is scripted as a negative number, which the cell must show as an
    // error.
    start("reply.301=301=-3");
    connectAndSettle();
    useTable(smallTable);
    board().setParam(300, 77);
    board().setParam(310, 255);
    const size_t mark = lineMark();
    const uint64_t before = clock.nowUs();
    f().BtnReadAllParams->click();

    // Title rows ("#") are not queried. Cell row r is table row r−1, so rows 2, 3 and 5 hold
    // parameters 300, 301 and 310.
    EXPECT_EQ(linesSince(mark), (std::vector<std::string>{"300?", "301?", "310?"}));
    EXPECT_EQ(cell(colValue, 2), QStringLiteral("77"));
    EXPECT_EQ(cell(colValue, 3), QStringLiteral("(Error!)"));  // a negative value
    EXPECT_EQ(cell(colValue, 5), QStringLiteral("255"));
    EXPECT_EQ(cell(colValue, 1), QString());       // title rows keep their cells
    // Three queries with at least a 5 ms pause each give a floor of 15 000 µs.
    EXPECT_GE(clock.nowUs() - before, 3 * 5000u);  // 5 ms after every query
    EXPECT_EQ(console(), QStringList{QStringLiteral("### All Parameters read from Vorn.")});
    EXPECT_TRUE(window->Timer1->isActive());
    // The progress bar goes back to zero when the transfer ends.
    EXPECT_EQ(f().ProgressBar1->value(), 0);
}

TEST_F(RemoteWindowTest, ReadAllFromASilentBoardEndsWithErrorCellsAfterTheirTimeouts) {
    start("silent=1");
    useTable(smallTable);
    openLinkQuietly();
    const uint64_t before = clock.nowUs();
    f().BtnReadAllParams->click();
    for (int row : {2, 3, 5}) EXPECT_EQ(cell(colValue, row), QStringLiteral("(Error!)")) << row;
    const uint64_t took = clock.nowUs() - before;
    // Each row costs at least its 500 ms time-out plus the 5 ms pause, which gives the 3 × 505 000
    // µs floor. The 520 000 µs ceiling leaves 15 ms of slack per row.
    EXPECT_GE(took, 3 * 505'000u);
    EXPECT_LT(took, 3 * 520'000u);
    EXPECT_EQ(console().last(), QStringLiteral("### All Parameters read from Vorn."));
    EXPECT_TRUE(window->Timer1->isActive());
}

// A reply that is not a number ends the whole read with a box that quotes the reply.
TEST_F(RemoteWindowTest, ReadAllStopsAtAReplyWithoutANumber) {
    start("reply.301=301=lots");
    connectAndSettle();
    useTable(smallTable);
    board().setParam(300, 12);
    f().BtnReadAllParams->click();
    ASSERT_EQ(prompter.messages().size(), 1);
    EXPECT_TRUE(prompter.messages()[0].contains(QStringLiteral("lots")))
        << prompter.messages()[0].toStdString();
    EXPECT_EQ(cell(colValue, 2), QStringLiteral("12"));  // read before the stop
    // Row 5 keeps the "0" it had from the table.
    EXPECT_EQ(cell(colValue, 5), QStringLiteral("0"));   // never reached
    EXPECT_FALSE(window->Timer1->isActive());
    EXPECT_TRUE(console().isEmpty());
    // The read stopped at 301, so 310 was never queried.
    EXPECT_EQ(board().queryCount(310), 0);
}

TEST_F(RemoteWindowTest, ReadAllMovesTheCurrentCellToTheNumberColumn) {
    start();
    connectAndSettle();
    useTable(smallTable);
    window->show();
    // modelRow turns the grid row number into the model's row index.
    f().StringGrid1->setCurrentIndex(window->grid().index(ParamGridModel::modelRow(2), colValue));
    // Selecting the value cell shows the scroll bar editor, which the read must hide.
    ASSERT_TRUE(f().ScrollBar_sg->isVisible());
    f().BtnReadAllParams->click();
    EXPECT_EQ(f().StringGrid1->currentIndex().column(), colNumber);
    EXPECT_FALSE(f().ScrollBar_sg->isVisible());
}

// A hand-made or cut-down table file of one to five columns, through Connect,
// both transfers and every cell of a parameter row: nothing is sent from a
// cell the table does not have, and a cell it lacks reads as empty.
class NarrowTable : public RemoteWindowTest, public testing::WithParamInterface<int> {};

// The warning names the value column as column 3, so widths 1 and 2 have no values and send or
// read nothing.
TEST_P(NarrowTable, SendsOnlyFromCellsThatExist) {
    const int width = GetParam();
    const bool hasValues = width > colValue;
    start();
    loadTableBytes(narrowTable(width));
    board().setParam(900, 1);  // what the table holds, so Connect's read keeps it
    board().setParam(901, 2);
    clickConnect();
    ASSERT_TRUE(link.connected) << console().join('\n').toStdString();
    EXPECT_TRUE(console().contains(QStringLiteral("### Connection to Vorn established.")));
    EXPECT_EQ(console().contains(QStringLiteral("### All Parameters read from Vorn.")), hasValues);
    EXPECT_TRUE(window->Timer1->isActive());
    // The timer is stopped and the console cleared so the checks below see only the two transfers.
    window->Timer1->stop();
    f().Memo1->clear();

    const size_t mark = lineMark();
    f().BtnSendAllParams->click();
    // The board changes 901 between the send and the read, so the "6" in the cell proves the read
    // took the board's value.
    board().setParam(901, 6);
    f().BtnReadAllParams->click();
    if (hasValues) {
        EXPECT_EQ(linesSince(mark), (std::vector<std::string>{"900=1!", "901=2!", "900?", "901?"}));
        EXPECT_EQ(cell(colValue, 3), QStringLiteral("6"));
    } else {
        EXPECT_TRUE(linesSince(mark).empty());
        const QString lacks = QStringLiteral("##### Warning: %1: the table has %2 and no value column (column 3); %3.");
        // The column count in the warning is singular for width 1 and plural for width 2.
        const QString cols = width == 1 ? QStringLiteral("1 column") : QStringLiteral("2 columns");
        EXPECT_EQ(console(), (QStringList{lacks.arg(QStringLiteral("Send All Params"), cols, QStringLiteral("nothing was sent")),
                                          lacks.arg(QStringLiteral("Read All Params"), cols, QStringLiteral("nothing was read"))}));
        EXPECT_TRUE(window->Timer1->isActive());
    }

    // Every cell of parameter 901's row: the select action reads it, and an
    // editor lies over a cell only where the table has its kind.
    window->show();
    for (int col = 0; col < width; ++col) {
        f().StringGrid1->setCurrentIndex(window->grid().index(ParamGridModel::modelRow(3), col));
        QCoreApplication::processEvents();
        // The scroll bar appears only over the value column, and only when the table also has the
        // kind column (width > colKind).
        EXPECT_EQ(f().ScrollBar_sg->isVisible(), col == colValue && width > colKind) << col;
        EXPECT_EQ(f().ComboBox_sg2->isVisible(), col == colKind) << col;
    }
    // Columns the table lacks, up to colLimit, read as 0.
    for (int col = width; col <= colLimit; ++col) EXPECT_EQ(window->cellInt(col, 3), 0) << col;
}

// Range(1, 6) gives widths 1 to 5, named "1Columns" to "5Columns".
INSTANTIATE_TEST_SUITE_P(Widths, NarrowTable, testing::Range(1, 6),
                         [](const auto& info) { return std::to_string(info.param) + "Columns"; });

// With no parameter rows, both transfers still print their done lines.
TEST_F(RemoteWindowTest, ATableOfTitleRowsOnlySendsNothingAndStillReportsDone) {
    start();
    connectAndSettle();
    useTable({{"#", "one", "", "", ""}, {"#", "two", "", "", ""}});
    const size_t mark = lineMark();
    f().BtnReadAllParams->click();
    f().BtnSendAllParams->click();
    EXPECT_TRUE(linesSince(mark).empty());
    EXPECT_EQ(console(), (QStringList{QStringLiteral("### All Parameters read from Vorn."),
                                      QStringLiteral("### All Parameters sent to Vorn.")}));
}

// Without a link, Upstream does not even open the file dialog.
TEST_F(RemoteWindowTest, WhileNotConnectedTheTransfersOnlyResetTheProgressBar) {
    start();
    useTable(smallTable);
    f().ProgressBar1->setValue(40);
    f().BtnReadAllParams->click();
    EXPECT_EQ(f().ProgressBar1->value(), 0);
    f().ProgressBar1->setValue(40);
    f().BtnSendAllParams->click();
    EXPECT_EQ(f().ProgressBar1->value(), 0);
    f().ButtonUpStream->click();
    EXPECT_EQ(prompter.count(ScriptedPrompter::Shown::OpenFile), 0);
    EXPECT_TRUE(board().received().empty());
    // Five lines is the start-up count, so the transfers added none.
    EXPECT_EQ(console().size(), 5);  // the start-up lines only
}

TEST_F(RemoteWindowTest, ProgressIsPaintedWhileATransferHoldsTheEventLoop) {
    start();
    connectAndSettle();
    std::vector<std::vector<std::string>> rows;
    // Sixty parameter rows, numbered 400 to 459, each of kind None.
    for (int n = 0; n < 60; ++n) rows.push_back({std::to_string(400 + n), "", "0", "None", ""});
    useTable(rows);
    window->show();
    QCoreApplication::processEvents();
    PaintCounter counter;
    f().ProgressBar1->installEventFilter(&counter);
    QList<int> values;
    QObject::connect(f().ProgressBar1, &QProgressBar::valueChanged,
                     [&](int v) { values.push_back(v); });
    // The read runs on a worker thread while the window thread keeps painting.
    f().BtnReadAllParams->click();  // 60 rows, on the worker
    finishWork();
    EXPECT_GE(counter.paints, 10);
    // 61 changes: one per row from 1 to 60, then the reset to 0.
    ASSERT_EQ(values.size(), 61);
    EXPECT_EQ(values.first(), 1);
    EXPECT_EQ(values[59], 60);
    EXPECT_EQ(values.last(), 0);
    // The bar's maximum is set to the number of parameter rows.
    EXPECT_EQ(f().ProgressBar1->maximum(), 60);
}

TEST_F(RemoteWindowTest, CloseDuringATransferEndsItAtTheNextMessagePump) {
    start();
    connectAndSettle();
    std::vector<std::vector<std::string>> rows;
    for (int n = 0; n < 250; ++n) rows.push_back({std::to_string(1000 + n), "", "1", "None", ""});
    useTable(rows);
    // Runs at the first pass of the job's wait, where the window's thread takes
    // what was queued for it: the transfer closes the link after that row
    // and ends there.
    QMetaObject::invokeMethod(
        window.get(), [this] { f().CloseBtn->click(); }, Qt::QueuedConnection);
    const uint64_t before = clock.nowUs();
    f().BtnReadAllParams->click();
    // Only the first row was queried before the queued Close took effect.
    EXPECT_EQ(board().queryCount(1000), 1);
    EXPECT_EQ(board().queryCount(1001), 0);
    EXPECT_EQ(cell(colValue, 2), QStringLiteral("1"));  // untouched
    EXPECT_LT(clock.nowUs() - before, 2'000'000u);        // no 150 time-outs of 500 ms
    EXPECT_EQ(console().last(),
              QStringLiteral("##### Warning: Read All Params stopped: the connection was closed."));
    EXPECT_FALSE(window->Timer1->isActive());
}

// ---- Send All Params --------------------------------------------------------------

class SendAll : public RemoteWindowTest, public testing::WithParamInterface<bool> {};

// Runs with and without the write-enable box checked.
TEST_P(SendAll, SendsEveryRowWithItsReplyAndWriteEnableWhenAsked) {
    const bool eeprom = GetParam();
    start();
    connectAndSettle();
    useTable(smallTable);
    window->grid().setCell(colValue, 2, "100");
    window->grid().setCell(colValue, 3, "-4");
    window->grid().setCell(colValue, 5, "255");
    f().CheckWriteEEPROM->setChecked(eeprom);
    const size_t mark = lineMark();
    const uint64_t before = clock.nowUs();
    f().BtnSendAllParams->click();
    finishWork();
    EXPECT_GE(clock.nowUs() - before, eeprom ? 3 * 20'000u : 0u);  // 20 ms after every "wen=1"

    std::vector<std::string> expected;
    // With EEPROM checked, every set line follows its own "wen=1".
    for (const char* line : {"300=100!", "301=-4!", "310=255!"}) {
        if (eeprom) expected.push_back("wen=1");
        expected.push_back(line);
    }
    EXPECT_EQ(linesSince(mark), expected);
    // Each board reply is logged, then the done line.
    EXPECT_EQ(console(), (QStringList{QStringLiteral("300=100"), QStringLiteral("301=-4"),
                                      QStringLiteral("310=255"),
                                      QStringLiteral("### All Parameters sent to Vorn.")}));
    EXPECT_EQ(board().param(300), 100);
    // Only with write-enable does the board keep 310 in its EEPROM.
    EXPECT_EQ(board().eeprom().count(310), eeprom ? 1u : 0u);
    EXPECT_TRUE(window->Timer1->isActive());
    EXPECT_EQ(f().ProgressBar1->value(), 0);
}

INSTANTIATE_TEST_SUITE_P(SaveToEeprom, SendAll, testing::Bool(),
                         [](const auto& info) { return info.param ? "Checked" : "Unchecked"; });

TEST_F(RemoteWindowTest, SendAllStopsAtAnErrorValueWithTheRowsBeforeItSent) {
    start("reply.301=301=-1");
    connectAndSettle();
    useTable(smallTable);
    window->grid().setCell(colValue, 2, "60");
    // 301 is read back as an error so that the send meets "(Error!)".
    f().BtnReadAllParams->click();  // 301 answers -1: "(Error!)"
    ASSERT_EQ(cell(colValue, 3), QStringLiteral("(Error!)"));
    // The cell is edited after the read, so a sent "61" shows that the send takes values from the
    // grid.
    window->grid().setCell(colValue, 2, "61");
    window->Timer1->stop();
    f().Memo1->clear();
    const size_t mark = lineMark();
    f().BtnSendAllParams->click();

    // Only the row before the error value goes out.
    EXPECT_EQ(linesSince(mark), std::vector<std::string>{"300=61!"});
    ASSERT_EQ(prompter.messages().size(), 1);
    EXPECT_TRUE(prompter.messages()[0].contains(QStringLiteral("'(Error!)'")))
        << prompter.messages()[0].toStdString();
    EXPECT_TRUE(prompter.messages()[0].contains(
        QStringLiteral("Send All Params stopped at parameter 301: its value '(Error!)'")))
        << prompter.messages()[0].toStdString();
    EXPECT_EQ(console(), QStringList{QStringLiteral("300=61")});
    // The test stopped the timer above, and the halted send leaves it stopped.
    EXPECT_FALSE(window->Timer1->isActive());
}

TEST_F(RemoteWindowTest, SendAllToASilentBoardLogsTheTimeoutMarkForEveryRow) {
    start("silent=1");
    useTable(smallTable);
    openLinkQuietly();
    // Each row waits out its time-out and logs -9999 in place of a reply.
    f().BtnSendAllParams->click();
    // No row got an acknowledgement: the end line says so instead of "sent".
    EXPECT_EQ(
        console().mid(console().size() - 4),
        (QStringList{QStringLiteral("-9999"), QStringLiteral("-9999"), QStringLiteral("-9999"),
                     QStringLiteral("##### Warning: 3 Parameters sent to Vorn: 0 acknowledged, 3 "
                                    "failed (300, 301, 310); Send Changed sends the failed ones "
                                    "again.")}));
    EXPECT_EQ(board().lines().size(), 3u);  // the board heard them all
}

// ---- Upstream Core File -----------------------------------------------------------

TEST_F(RemoteWindowTest, UploadSendsTheFileBytesInOrderToTheCoreRegister) {
    start();
    connectAndSettle();
    // Two words and two trailing bytes that are not read. The first word's
    // bytes, most significant first, are 1, 2, 3, 4.
    const QByteArray file("\x04\x03\x02\x01\xAA\xBB\xCC\xDD\x11\x22", 10);
    const QString path = folder.filePath(QStringLiteral("core.dat"));
    writeBytes(path, file);
    // Core 3 addresses register 8903, which is 8900 plus the core number.
    f().EditCoreNumber->setText(QStringLiteral("3"));
    prompter.answerFile(path);
    const size_t mark = lineMark();
    const size_t bytesBefore = board().received().size();
    f().ButtonUpStream->click();
    settle();

    const auto& shown = prompter.shown().back();
    EXPECT_EQ(shown.kind, ScriptedPrompter::Shown::OpenFile);
    EXPECT_EQ(shown.text, QStringLiteral("Open DAT File:"));
    EXPECT_EQ(shown.filterIndex, 2);
    EXPECT_EQ(linesSince(mark),
              (std::vector<std::string>{"253?", "8903=2!"}));  // ready wait, then the set line
    ASSERT_EQ(board().uploads().count(8903), 1u);
    EXPECT_EQ(board().uploads().at(8903), (std::vector<uint32_t>{0x01020304u, 0xDDCCBBAAu}));
    // On the wire: the two lines, then exactly the file's first 8 bytes.
    const auto& got = board().received();
    std::string tail;
    for (size_t i = bytesBefore; i < got.size(); ++i) tail.push_back(char(got[i].b));
    // Both lines end in a carriage return, and only the 8 word bytes follow them raw.
    EXPECT_EQ(tail, std::string("253?\r8903=2!\r") + file.left(8).toStdString());
    // Each word waits 1 ms before it goes out.
    const size_t firstWord = got.size() - 8;
    // The second word starts 4 bytes after the first and must start at least 1000 µs later.
    EXPECT_GE(got[firstWord + 4].atUs - got[firstWord].atUs, 1000u);
    EXPECT_EQ(console(), (QStringList{QStringLiteral("### 2 Longwords read."),
                                      QStringLiteral("### 8 Bytes sent.")}));
    EXPECT_EQ(f().ProgressBar1->value(), 0);
    // The buffer keeps its fixed size whatever the file's length.
    EXPECT_EQ(link.longwordBuffer.size(), longwordBufferWords);
    EXPECT_TRUE(prompter.messages().isEmpty());
}

// The board keeps answering the ready query with a text that is not a ready reply.
TEST_F(RemoteWindowTest, UploadGoesOnWhenTheBoardDoesNotSayReady) {
    start("reply.253=booting");
    openLinkQuietly();
    const QString path = folder.filePath(QStringLiteral("one.dat"));
    writeBytes(path, QByteArray("\x01\x00\x00\x00", 4));
    prompter.answerFile(path);
    f().ButtonUpStream->click();
    settle();
    EXPECT_TRUE(
        console().contains(QStringLiteral("### Warning: No response or process timed out")));
    // The ready wait gives up after 26 queries, warns, and the upload goes on.
    EXPECT_EQ(board().queryCount(253), 26);
    // With the core number field at its start-up value, the upload goes to register 8900.
    EXPECT_EQ(board().uploads().count(8900), 1u);
    EXPECT_EQ(console().last(), QStringLiteral("### 4 Bytes sent."));
}

TEST_F(RemoteWindowTest, UploadToASilentBoardSendsTheSameBytesAndWarnsItWasNotAcknowledged) {
    start("silent=1");
    openLinkQuietly();
    const QString path = folder.filePath(QStringLiteral("two.dat"));
    const QByteArray file("\x04\x03\x02\x01\xAA\xBB\xCC\xDD", 8);
    writeBytes(path, file);
    prompter.answerFile(path);
    const size_t bytesBefore = board().received().size();
    f().ButtonUpStream->click();
    settle();

    // On the wire exactly what an acknowledged upload sends: the ready
    // queries, the set line, the words.
    std::string expected;
    // Same shape as the answered case: 26 ready queries, then the set line, then the raw words.
    for (int i = 0; i < 26; ++i) expected += "253?\r";
    expected += "8900=2!\r" + file.toStdString();
    const auto& got = board().received();
    std::string tail;
    for (size_t i = bytesBefore; i < got.size(); ++i) tail.push_back(char(got[i].b));
    EXPECT_EQ(tail, expected);
    // "Bytes sent" is not the last word: the board never took the header.
    const QStringList lines = console();
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines[lines.size() - 2], QStringLiteral("### 8 Bytes sent."));
    EXPECT_TRUE(lines.last().startsWith(
        QStringLiteral("##### Warning: Vorn did not acknowledge the upload (no answer to 8900=2!)")))
        << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.last().contains(QStringLiteral("check the board and upload again")));
    EXPECT_TRUE(prompter.messages().isEmpty());
}

// One refused upload case, named for the test output.
struct RefusedUpload {
    const char* name;
    int fileWords;  // -1: no file at all
    const char* coreNumber;
    const char* message;  // a part of the box's text
    bool readyWaitRan;    // the refusal comes after the readiness wait
};
// gtest prints a parameter through PrintTo, so each case shows by name instead of raw bytes.
void PrintTo(const RefusedUpload& c, std::ostream* os) {
    *os << c.name;
}

class RefusedUploadTest : public RemoteWindowTest,
                          public testing::WithParamInterface<RefusedUpload> {};

// File checks refuse before the ready wait. Core number checks refuse after it, once one "253?" is
// answered.
TEST_P(RefusedUploadTest, ShowsABoxAndSendsNoCore) {
    const RefusedUpload& c = GetParam();
    start();
    connectAndSettle();
    const QString path = folder.filePath(QStringLiteral("core.dat"));
    // A file of fileWords words of 0x5A, or no file when fileWords is -1, while the prompter still
    // answers with the path.
    if (c.fileWords >= 0) writeBytes(path, QByteArray(c.fileWords * 4, '\x5A'));
    f().EditCoreNumber->setText(QString::fromLatin1(c.coreNumber));
    prompter.answerFile(path);
    const size_t mark = lineMark();
    f().ButtonUpStream->click();

    ASSERT_EQ(prompter.messages().size(), 1);
    const QString box = prompter.messages()[0];
    EXPECT_TRUE(box.contains(QString::fromLatin1(c.message))) << box.toStdString();
    EXPECT_EQ(prompter.shown().back().icon, ui::Prompter::Icon::Error);
    EXPECT_TRUE(board().uploads().empty());
    const std::vector<std::string> sent = linesSince(mark);
    EXPECT_EQ(sent, c.readyWaitRan ? std::vector<std::string>{"253?"} : std::vector<std::string>{});
}

// 16385 words is one over the limit. Core "100" would give register 9000, one past 8999.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedUploadTest,
    testing::Values(RefusedUpload{"MissingFile", -1, "0", "core.dat", false},
                    RefusedUpload{"MoreThan16384Words", 16385, "0", "at most 16384 words", false},
                    RefusedUpload{"EmptyCoreNumber", 2, "", "'' is not a valid integer value",
                                  true},
                    RefusedUpload{"CoreBeyondTheRegisters", 2, "100", "9000", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RemoteWindowTest, ABigFileIsRefusedNamingTheFileAndTheLimit) {
    start();
    connectAndSettle();
    const QString path = folder.filePath(QStringLiteral("big.dat"));
    writeBytes(path, QByteArray(16385 * 4, '\x01'));
    prompter.answerFile(path);
    f().ButtonUpStream->click();
    ASSERT_EQ(prompter.messages().size(), 1);
    EXPECT_TRUE(prompter.messages()[0].contains(path));
    EXPECT_TRUE(prompter.messages()[0].contains(QStringLiteral("16384")));
    // The size check comes before the word count is logged.
    EXPECT_TRUE(console().isEmpty());  // not even "Longwords read"
}

TEST_F(RemoteWindowTest, AnAdapterGoneDuringTheUploadStopsItWithAnError) {
    // The cable goes after 100 bytes: the ready exchange, the set line and its
    // reply, then some of the words.
    start("unplug_after=100");
    openLinkQuietly();
    const QString path = folder.filePath(QStringLiteral("core.dat"));
    // 40 words are 160 bytes, more than the 100 the link carries before the unplug.
    writeBytes(path, QByteArray(40 * 4, '\x33'));
    prompter.answerFile(path);
    f().ButtonUpStream->click();
    // Where it stopped, then the lost cable, and the link closed for Connect.
    const QStringList lines = console();
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(lines[lines.size() - 2].startsWith(QStringLiteral("##### Error: Upload stopped at word ")))
        << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.last().startsWith(QStringLiteral("##### Error: USB link lost")));
    // The lost adapter closes the link, so the user must Connect again.
    EXPECT_FALSE(link.connected);
    EXPECT_FALSE(console().contains(QStringLiteral("### 160 Bytes sent.")));
    EXPECT_EQ(f().ProgressBar1->value(), 0);
}

// ---- the DAT file on its own ----------------------------------------------------

TEST(DatFile, ReadsWholeWordsUpToTheLimitAndRefusesMoreWithoutTouchingTheBuffer) {
    vorn::Link link;
    QTemporaryDir dir;
    auto fileOf = [&](const QString& name, const QByteArray& bytes) {
        const QString p = dir.filePath(name);
        QFile f(p);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return p.toStdString();
    };
    // Three bytes make no whole word: the result is 0 and the buffer keeps its size.
    EXPECT_EQ(readDatFile(link, fileOf("three.dat", QByteArray(3, '\x7F'))), 0u);
    ASSERT_EQ(link.longwordBuffer.size(), longwordBufferWords);

    // A file that fills the buffer exactly, with its first and last bytes marked.
    QByteArray full(int(longwordBufferWords) * 4, '\0');
    full[0] = '\x11';
    full[full.size() - 1] = '\x22';
    EXPECT_EQ(readDatFile(link, fileOf("full.dat", full)), longwordBufferWords);
    EXPECT_EQ(link.longwordBuffer.front(), 0x11u);
    // The last byte is the top byte of the last word, since words read low byte first.
    EXPECT_EQ(link.longwordBuffer.back(), 0x22000000u);

    // One word over the limit throws and leaves the buffer as the last good file left it.
    EXPECT_THROW(readDatFile(link, fileOf("over.dat", full + QByteArray(4, '\x01'))), DatFileError);
    EXPECT_EQ(link.longwordBuffer.back(), 0x22000000u);  // the last good file stays
    // A trailing partial word does not make a full file too big.
    EXPECT_EQ(readDatFile(link, fileOf("full3.dat", full + QByteArray(3, '\x01'))), longwordBufferWords);
    // A missing file throws DatFileError as well.
    EXPECT_THROW(readDatFile(link, dir.filePath("none.dat").toStdString()), DatFileError);
}

TEST(DatFile, CoreNumbersAddressTheUploadRegistersOnly) {
    // Core numbers 0 to 99 map to registers 8900 to 8999.
    EXPECT_EQ(coreRegister("0"), 8900);
    EXPECT_EQ(coreRegister("3"), 8903);
    EXPECT_EQ(coreRegister("99"), 8999);
    EXPECT_THROW(coreRegister("100"), std::out_of_range);
    EXPECT_THROW(coreRegister("-1"), std::out_of_range);
    // 1060 also lies outside 0–99, so it is out of range.
    EXPECT_THROW(coreRegister("1060"), std::out_of_range);
    // Text that overflows, or empty text, fails conversion instead of the range check.
    EXPECT_THROW(coreRegister("99999999999"), ConvertError);
    EXPECT_THROW(coreRegister(""), ConvertError);
}

}  // namespace
}  // namespace vorn::remote::test
