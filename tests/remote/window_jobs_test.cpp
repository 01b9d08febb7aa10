// The window's thread while board work runs on the worker: it answers within
// 50 ms while a read waits for a silent board, every board button clicked
// during a transfer returns at once and leaves the transfer's bytes alone,
// in-cell edits made meanwhile go out after it, in the order made, and a cell
// chosen meanwhile is read after it; Close is a request the job carries out
// at its next pause.

#include <QCheckBox>
#include <QProgressBar>
#include <chrono>

#include "tests/support/window_answer.h"
#include "tests/remote/window_fixture.h"
#include "tests/support/hooked_clock.h"

namespace vorn::remote::test {
namespace {

using Clock = std::chrono::steady_clock;

std::vector<std::vector<std::string>> noneRows(int count, int first = 1000) {
    std::vector<std::vector<std::string>> rows;
    for (int n = 0; n < count; ++n) rows.push_back({std::to_string(first + n), "", "1", "None", ""});
    return rows;
}

// Runs `action` on the window's thread once the progress bar first reaches
// at least `at`.
void onceAtProgress(QProgressBar* bar, int at, std::function<void()> action) {
    auto done = std::make_shared<bool>(false);
    QObject::connect(bar, &QProgressBar::valueChanged, bar, [=](int v) {
        if (*done || v < at) return;
        *done = true;
        action();
    });
}

using WindowJobTest = RemoteWindowTest;

TEST_F(WindowJobTest, TheWindowAnswersWithin50MsWhileAReadWaits500MsForASilentBoard) {
    start("silent=1");
    setHost(nullptr);  // the real clock: the read really waits
    openLinkQuietly();
    useTable(noneRows(2));
    // The window's own heartbeat: the longest gap between two of its ticks
    // while the read runs.
    QTimer heartbeat;
    heartbeat.setInterval(5);
    Clock::time_point last = Clock::now();
    Clock::duration longest{};
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const Clock::time_point now = Clock::now();
        longest = std::max(longest, now - last);
        last = now;
    });
    const Clock::time_point start = Clock::now();
    last = start;
    heartbeat.start();
    f().BtnReadAllParams->click();
    ASSERT_TRUE(runUntilIdle(std::chrono::seconds(20)));
    heartbeat.stop();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(longest);
    RecordProperty("longest_gap_ms", std::to_string(gap.count()));
    // Two rows of 500 ms each: the window waited for none of it.
    EXPECT_GE(took.count(), 2 * 500);
    EXPECT_LT(gap.count(), vorn::test::windowAnswerMs) << "the window's thread was held " << gap.count() << " ms";
    EXPECT_EQ(cell(colValue, 1), QStringLiteral("(Error!)"));
    EXPECT_EQ(cell(colValue, 2), QStringLiteral("(Error!)"));
}

TEST_F(WindowJobTest, EveryBoardButtonDuringATransferReturnsAtOnceAndLeavesItsBytesAlone) {
    start("slow=10");  // every reply 10 ms late: the transfer runs a while
    setHost(nullptr);
    openLinkQuietly();
    useTable(noneRows(30));
    QPushButton* const buttons[] = {
        f().ConnectBtn,      f().BtnSendCmd,       f().BitBtnRelease,  f().BitBtnResetBoard,
        f().BtnReadAllParams, f().BtnSendAllParams, f().BtnSendChanged, f().BtnCompare,
        f().BtnReadPanel,    f().BtnSendPanel,     f().BtnResetForm,   f().ButtonLoad,
        f().ButtonUpStream};
    const char* const names[] = {"Connect",         "Send Cmd",           "Release PROG",
                                 "Reset Board",     "Read All Params",    "Send All Params",
                                 "Send Changed",    "Compare with Board", "Read Panel",
                                 "Send Panel",      "Reset Panel",        "Load From File",
                                 "Upstream Core File"};
    Clock::duration slowest{};
    int clicked = 0;
    int rowAtClicks = -1;
    onceAtProgress(f().ProgressBar1, 5, [&] {
        rowAtClicks = f().ProgressBar1->value();
        for (QPushButton* b : buttons) {
            const Clock::time_point before = Clock::now();
            b->click();
            slowest = std::max(slowest, Clock::now() - before);
            ++clicked;
        }
    });
    const size_t at = lineMark();
    f().BtnReadAllParams->click();
    ASSERT_TRUE(runUntilIdle(std::chrono::seconds(20)));

    ASSERT_EQ(clicked, int(std::size(buttons)));
    EXPECT_LT(rowAtClicks, 30) << "the clicks came after the transfer";
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(slowest).count();
    EXPECT_LT(ms, vorn::test::windowAnswerMs) << "a click waited " << ms << " ms";
    // Only the transfer's queries reached the board, each once, in order.
    std::vector<std::string> expected;
    for (int n = 1000; n < 1030; ++n) expected.push_back(std::to_string(n) + "?");
    EXPECT_EQ(linesSince(at), expected);
    const QStringList lines = console();
    for (const char* name : names)
        EXPECT_TRUE(lines.contains(QStringLiteral("### %1 refused: Read All Params is running. "
                                                  "Wait for it, or press Stop (Esc) first.")
                                       .arg(QLatin1String(name))))
            << name;
    EXPECT_EQ(prompter.count(ScriptedPrompter::Shown::OpenFile), 0);
    EXPECT_EQ(prompter.count(ScriptedPrompter::Shown::Dialog), 0);
    EXPECT_EQ(lines.last(), QStringLiteral("### All Parameters read from Vorn."));
    EXPECT_TRUE(window->runningTransfer().isEmpty());
}

TEST_F(WindowJobTest, EditsDuringATransferAreSentAfterItInTheOrderMade) {
    start();
    openLinkQuietly();
    useTable(noneRows(20));
    QCheckBox* box = window->findChild<QCheckBox*>(QStringLiteral("CheckBox940"));
    ASSERT_NE(box, nullptr);
    const size_t at = lineMark();
    // Typed into "None" rows (each keystroke sends) and a panel box, while
    // the transfer is at its sixth row.
    onceAtProgress(f().ProgressBar1, 6, [&] {
        window->StringGrid1SetEditText(colValue, 3, QStringLiteral("7"));
        window->StringGrid1SetEditText(colValue, 2, QStringLiteral("7"));
        window->StringGrid1SetEditText(colValue, 2, QStringLiteral("70"));
        box->setChecked(true);
        window->StringGrid1SetEditText(colValue, 3, QStringLiteral("8"));
    });
    f().BtnSendAllParams->click();

    std::vector<std::string> expected;
    for (int n = 1000; n < 1020; ++n) expected.push_back(std::to_string(n) + "=1!");
    for (const char* line : {"1002=7!", "1001=7!", "1001=70!", "940=1", "1002=8!"})
        expected.push_back(line);
    EXPECT_EQ(linesSince(at), expected);
    EXPECT_EQ(cell(colValue, 2), QStringLiteral("70"));
    EXPECT_EQ(cell(colValue, 3), QStringLiteral("8"));
    EXPECT_EQ(window->grid().mark(2), SyncMark::OnBoard);
    EXPECT_EQ(window->grid().mark(3), SyncMark::OnBoard);
    EXPECT_EQ(board().param(1001), 70);
    EXPECT_EQ(board().param(1002), 8);
    EXPECT_EQ(board().param(940), 1);
    EXPECT_EQ(console().filter(QStringLiteral("### All Parameters sent to Vorn.")).size(), 1);
}

// Close while Connect waits for a silent board: the job closes the link at
// its next pause and ends there, without the box that blames the board.
TEST_F(WindowJobTest, CloseDuringConnectsChecksEndsThemAtTheirNextPause) {
    start("silent=1");
    bool closed = false;
    atPass = [&] {
        if (closed || !window.get()->boardBusy()) return;
        closed = true;
        f().CloseBtn->click();
    };
    const uint64_t before = clock.nowUs();
    clickConnect();
    atPass = nullptr;
    ASSERT_TRUE(closed);
    // One query's time-out and part of a pause, not the three tries and the
    // readout of a silent board.
    EXPECT_LT(clock.nowUs() - before, 1'000'000u);
    EXPECT_FALSE(link.connected);
    EXPECT_TRUE(prompter.messages().isEmpty()) << prompter.messages().join('\n').toStdString();
    const QStringList lines = console();
    EXPECT_TRUE(lines.contains(QStringLiteral("### Connection closed.")));
    EXPECT_FALSE(lines.contains(QStringLiteral("### Connection to Vorn established.")));
    EXPECT_EQ(lampColor(), darkGreen);
    EXPECT_EQ(board().queryCount(253), 1);
}

// A cell chosen during a transfer is read once the transfer has ended, and
// only then becomes current: its query never lands between the transfer's.
TEST_F(WindowJobTest, ACellChosenDuringATransferIsReadAfterItThenBecomesCurrent) {
    start();
    openLinkQuietly();
    useTable(noneRows(20));
    const QModelIndex chosen = window->grid().index(ParamGridModel::modelRow(3), colValue);
    int movedAtOnce = -1;
    onceAtProgress(f().ProgressBar1, 6, [&] {
        f().StringGrid1->setCurrentIndex(chosen);
        movedAtOnce = f().StringGrid1->currentIndex() == chosen ? 1 : 0;
    });
    const size_t at = lineMark();
    f().BtnSendAllParams->click();

    finishWork();
    EXPECT_EQ(movedAtOnce, 0);
    std::vector<std::string> expected;
    for (int n = 1000; n < 1020; ++n) expected.push_back(std::to_string(n) + "=1!");
    expected.push_back("1002?");
    EXPECT_EQ(linesSince(at), expected);
    EXPECT_EQ(f().StringGrid1->currentIndex(), chosen);
}

// Close while the command line waits for a reply that does not come: the
// read ends at once, the link closes, and no time-out mark is shown.
TEST_F(WindowJobTest, CloseDuringASilentCommandReplyEndsItAtOnce) {
    start();
    clickConnect();
    ASSERT_TRUE(link.connected);
    window->Timer1->stop();
    f().Memo1->clear();
    vorn::test::HookedClock hooked(clock);
    setHost(&hooked);
    f().Edit1->setText(QStringLiteral("wen=1"));  // the board answers nothing to this
    uint64_t closedAtUs = 0;
    hooked.onSleep = [&] {
        if (closedAtUs != 0) return;
        closedAtUs = clock.nowUs();
        vorn::ui::onWindowThread(&hooks, [&] { f().CloseBtn->click(); });
    };
    f().BtnSendCmd->click();
    finishWork();
    hooked.onSleep = nullptr;
    setHost(&clock);
    ASSERT_NE(closedAtUs, 0u);
    EXPECT_LT(clock.nowUs() - closedAtUs, 20'000u);
    EXPECT_FALSE(link.connected);
    EXPECT_EQ(console(), QStringList{QStringLiteral("### Connection closed.")});
}

}  // namespace
}  // namespace vorn::remote::test
