// What the tester sends after an upload stopped halfway, which reply counts
// for which row, and how a transfer with failed rows ends: read on the
// simulated board's side of the wire, in virtual time.

#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QRegularExpression>

#include "tests/remote/window_fixture.h"

namespace vorn::remote::test {
namespace {

// Five "None" rows, 1001 to 1005, holding 1 to 5.
const std::vector<std::vector<std::string>> fiveRows = {{"1001", "A", "1", "None", ""},
                                                        {"1002", "B", "2", "None", ""},
                                                        {"1003", "C", "3", "None", ""},
                                                        {"1004", "D", "4", "None", ""},
                                                        {"1005", "E", "5", "None", ""}};
const std::vector<std::string> fiveSetLines = {"1001=1!", "1002=2!", "1003=3!", "1004=4!",
                                               "1005=5!"};

// Runs `action` once when the progress bar reaches `at`.
void atProgress(QProgressBar* bar, int at, std::function<void()> action) {
    auto done = std::make_shared<bool>(false);
    QObject::connect(bar, &QProgressBar::valueChanged, bar, [=](int v) {
        if (*done || v != at) return;
        *done = true;
        action();
    });
}

class WireRepliesTest : public RemoteWindowTest {
  protected:
    QStringList linesStarting(const QString& start) {
        QStringList found;
        for (const QString& line : console())
            if (line.startsWith(start)) found << line;
        return found;
    }
    // Streams a 2000-word file and presses Stop at word 496.
    void stopAnUploadHalfway() {
        const QString dat = folder.filePath(QStringLiteral("core.dat"));
        QFile file(dat);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(2000 * 4, '\x21'));
        file.close();
        prompter.answerFile(dat);
        atProgress(f().ProgressBar1, 496, [&] { f().BtnStop->click(); });
        f().ButtonUpStream->click();
        ASSERT_TRUE(console().last().startsWith(
            QStringLiteral("### Upload stopped by the user after 496 of 2000 words")))
            << console().last().toStdString();
    }
};

// ---- a stopped upload ---------------------------------------------------------------

TEST_F(WireRepliesTest, AfterAStoppedUploadNothingReachesTheBoardUntilItDroppedTheCore) {
    start();
    openLinkQuietly();
    useTable(fiveRows);
    stopAnUploadHalfway();
    const size_t bytes = board().received().size();

    auto* countdown = window->findChild<QLabel*>(QStringLiteral("CoreDropCountdown"));
    ASSERT_NE(countdown, nullptr);
    EXPECT_TRUE(countdown->isVisible() || !window->isVisible());
    // The board's 1 s and a margin, counted down from about 1.3 s (the
    // label follows the clock every 100 ms).
    EXPECT_TRUE(QRegularExpression(QStringLiteral(
                                       "^Vorn drops the stopped upload in 1\\.[0-3] s: nothing "
                                       "is sent until then$"))
                    .match(countdown->text())
                    .hasMatch())
        << countdown->text().toStdString();

    // Every board action at once: refused, each with its line; a panel
    // change is kept and not sent.
    for (QPushButton* b :
         {f().BtnSendAllParams, f().BtnSendChanged, f().BtnReadAllParams, f().BtnCompare,
          f().BtnReadPanel, f().BtnSendPanel, f().BtnSendCmd, f().BitBtnRelease,
          f().BitBtnResetBoard, f().ButtonUpStream, f().ConnectBtn})
        b->click();
    QCheckBox* box = window->findChild<QCheckBox*>(QStringLiteral("CheckBox940"));
    ASSERT_NE(box, nullptr);
    box->setChecked(true);
    EXPECT_EQ(board().received().size(), bytes);
    EXPECT_EQ(prompter.count(ScriptedPrompter::Shown::OpenFile), 1);  // only the first upload's
    for (const char* action :
         {"Send All Params", "Send Changed", "Read All Params", "Compare with Board", "Read Panel",
          "Send Panel", "Send Cmd", "Release PROG", "Reset Board", "Upstream Core File", "Connect"})
        EXPECT_EQ(linesStarting(QStringLiteral("### %1 refused: Vorn still takes every byte")
                                    .arg(QLatin1String(action)))
                      .size(),
                  1)
            << action;
    EXPECT_EQ(
        linesStarting(QStringLiteral("### Not sent while Vorn drops the stopped upload")).size(),
        1);

    // Once the board has dropped the core, the same Send All goes out whole
    // and every row is answered.
    clock.advanceUs(1'300'000);
    EXPECT_EQ(window->core().coreDropLeftMs(), 0u);
    f().Memo1->clear();
    const size_t mark = lineMark();
    f().BtnSendAllParams->click();
    EXPECT_EQ(linesSince(mark), fiveSetLines);
    EXPECT_EQ(console().last(), QStringLiteral("### All Parameters sent to Vorn."));
    for (int row = 1; row <= 5; ++row)
        EXPECT_EQ(window->grid().mark(row), SyncMark::OnBoard) << row;
    // The board gave the unfinished core up with only the upload's own bytes.
    EXPECT_EQ(board().received().size(), bytes + 5 * 8);
}

// ---- replies that come too late -----------------------------------------------------

TEST_F(WireRepliesTest, AReplyPastItsWindowCountsForNoOtherRow) {
    start("latency_ms=1,slow=300");  // every reply 300 ms late, past the 200 ms window
    openLinkQuietly();
    useTable(fiveRows);
    const size_t mark = lineMark();
    f().BtnSendAllParams->click();

    EXPECT_EQ(linesSince(mark), fiveSetLines);  // the bytes sent are as they were
    for (int row = 1; row <= 5; ++row) EXPECT_EQ(window->grid().mark(row), SyncMark::Failed) << row;
    const QStringList lines = console();
    EXPECT_EQ(
        lines.mid(lines.size() - 7),
        (QStringList{QStringLiteral("-9999"), QStringLiteral("-9999"), QStringLiteral("-9999"),
                     QStringLiteral("-9999"), QStringLiteral("-9999"),
                     QStringLiteral("##### Warning: 5 Parameters sent to Vorn: 0 acknowledged, "
                                    "5 failed (1001, 1002, 1003, 1004, 1005); Send Changed "
                                    "sends the failed ones again."),
                     QStringLiteral("### 4 late replies were read past: Vorn answered a "
                                    "parameter after its row had stopped waiting, and an "
                                    "answer counts only for its own parameter.")}));

    // Send Panel the same: no switch or box takes the answer of the one before.
    settle(1'000'000);
    f().BtnSendPanel->click();
    EXPECT_TRUE(
        console().last().startsWith(QStringLiteral("##### Warning: Panel Controls sent to Vorn, ")))
        << console().last().toStdString();
}

// ---- Send Changed keeps what failed ------------------------------------------------

TEST_F(WireRepliesTest, SendChangedSendsAFailedRowAgainAndSaysWhatFailed) {
    start("latency_ms=1,slow=300");
    openLinkQuietly();
    useTable(fiveRows);
    for (int row = 1; row <= 5; ++row) window->grid().setMark(row, SyncMark::OnBoard);
    window->grid().setCell(colValue, 1, "40");
    window->grid().setMark(1, SyncMark::Changed);

    size_t mark = lineMark();
    f().BtnSendChanged->click();
    EXPECT_EQ(linesSince(mark), std::vector<std::string>{"1001=40!"});
    EXPECT_EQ(console().last(),
              QStringLiteral("##### Warning: 1 changed Parameters sent to Vorn: 0 acknowledged, 1 "
                             "failed (1001); Send Changed sends the failed ones again."));
    EXPECT_EQ(window->grid().mark(1), SyncMark::Failed);

    settle(1'000'000);
    mark = lineMark();
    f().BtnSendChanged->click();
    EXPECT_EQ(linesSince(mark), std::vector<std::string>{"1001=40!"});
    EXPECT_FALSE(console().contains(QStringLiteral("### No changed Parameters to send.")));
}

// ---- messages name the operation and the parameter ---------------------------------

TEST_F(WireRepliesTest, AnUnsendableValueIsNamedByOperationAndParameter) {
    start();
    openLinkQuietly();
    useTable(fiveRows);
    window->grid().setCell(colValue, 2, "abc");
    window->grid().setMark(2, SyncMark::Changed);
    window->grid().setMark(1, SyncMark::Changed);
    const size_t mark = lineMark();
    f().BtnSendChanged->click();
    EXPECT_EQ(linesSince(mark), std::vector<std::string>{"1001=1!"});
    ASSERT_EQ(prompter.messages().size(), 1);
    EXPECT_EQ(prompter.messages()[0],
              QStringLiteral("Send Changed stopped at parameter 1002: its value 'abc' is not a "
                             "valid integer value; the rows before it were sent"));
}

TEST_F(WireRepliesTest, AOneColumnTableIsRefusedUnderTheNameOfWhatWasPressed) {
    start();
    openLinkQuietly();
    loadTableBytes(narrowTable(1));
    struct Case {
        QPushButton* button;
        const char* line;
    };
    for (const Case& c : {Case{f().BtnCompare,
                               "##### Warning: Compare with Board: the table has 1 column and no "
                               "value column (column 3); nothing was read."},
                          Case{f().BtnSendChanged,
                               "##### Warning: Send Changed: the table has 1 column and no "
                               "value column (column 3); nothing was sent."}}) {
        const size_t mark = lineMark();
        c.button->click();
        EXPECT_EQ(console().last(), QLatin1String(c.line));
        EXPECT_TRUE(linesSince(mark).empty());
    }
}

}  // namespace
}  // namespace vorn::remote::test
