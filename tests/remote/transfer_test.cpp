// A running transfer: Stop and Esc end it after its current row and say
// where; other board actions are refused meanwhile instead of being run late;
// panel changes wait and go out after it. And, on a slowed board in real
// time, a key typed during a long Read All is handled within 100 ms.

#include <QCheckBox>
#include <QKeyEvent>
#include <QProgressBar>
#include <QScrollBar>
#include <QTest>
#include <atomic>
#include <chrono>
#include <thread>

#include "remote/bulk_transfer.h"
#include "tests/remote/window_fixture.h"

namespace vorn::remote::test {
namespace {

// Rows of five cells: the number, an empty description, value "1", editor None and an empty max.
// For example, manyRows(120) gives parameters 1000 to 1119.
std::vector<std::vector<std::string>> manyRows(int count, int first = 1000) {
    std::vector<std::vector<std::string>> rows;
    for (int n = 0; n < count; ++n) rows.push_back({std::to_string(first + n), "", "1", "None", ""});
    return rows;
}

// Runs `action` once when the progress bar reaches `at` (the transfer's row,
// or 30 plus the control's index on the panel).
void atProgress(QProgressBar* bar, int at, std::function<void()> action) {
    // The lambda is copied into the connection, so the fired flag lives behind a shared pointer;
    // it stays connected and matches only the exact value `at`.
    auto done = std::make_shared<bool>(false);
    QObject::connect(bar, &QProgressBar::valueChanged, bar, [=](int v) {
        if (*done || v != at) return;
        *done = true;
        action();
    });
}

struct StopCase {
    const char* name;
    // A pointer to a member of the form, applied as f().*(c.button) to click the chosen button.
    QPushButton* Ui::TForm1::*button;
    bool panel;
    bool byEsc;
    const char* stopped;  // the console line's start
};

class StopTest : public RemoteWindowTest, public testing::WithParamInterface<StopCase> {};

TEST_P(StopTest, EndsAfterTheCurrentRowAndSaysWhere) {
    const StopCase& c = GetParam();
    start();
    openLinkQuietly();
    useTable(manyRows(120));
    // Rows 3 and 5 to 100 are marked, so a stop at row 40 falls among the marked rows.
    window->grid().setMark(3, SyncMark::Changed);  // Send Changed has rows to send
    for (int r = 5; r <= 100; ++r) window->grid().setMark(r, SyncMark::Changed);
    // The table stops at row 40, which is parameter 1039 (1000 + 39). The panel stops at 30 + 10,
    // which is control index 10, shown as control 11.
    const int stopAt = c.panel ? 30 + 10 : 40;
    atProgress(f().ProgressBar1, stopAt, [&] {
        if (c.byEsc)
            QTest::keyClick(f().Edit1, Qt::Key_Escape);
        else
            f().BtnStop->click();
    });
    // Marked before the click, so the lines counted belong only to this transfer.
    const size_t at = lineMark();
    (f().*(c.button))->click();
    const std::vector<std::string> lines = linesSince(at);

    const QString last = console().last();
    EXPECT_TRUE(last.startsWith(QLatin1String(c.stopped))) << last.toStdString();
    EXPECT_TRUE(window->runningTransfer().isEmpty());
    // After a stop the window is idle again: Stop is disabled, the bar is reset, and the poll
    // timer runs again.
    EXPECT_FALSE(f().BtnStop->isEnabled());
    EXPECT_EQ(f().ProgressBar1->value(), 0);
    EXPECT_TRUE(window->Timer1->isActive());
    if (c.panel) {
        // Control 11 (index 10) was the last one handled.
        const int lastNumber = window->panelControls()[10].number;
        const int nextNumber = window->panelControls()[11].number;
        EXPECT_TRUE(last.contains(QStringLiteral("parameter %1 (control 11 of").arg(lastNumber)))
            << last.toStdString();
        for (const std::string& line : lines)
            EXPECT_NE(line.rfind(std::to_string(nextNumber), 0), 0u) << line;
    } else {
        EXPECT_TRUE(last.contains(QStringLiteral("parameter 1039 (row 40 of 120)"))) << last.toStdString();
        for (const std::string& line : lines) EXPECT_EQ(line.find("1040"), std::string::npos) << line;
        // The last line still names 1039: the current row finishes before the stop takes effect.
        EXPECT_NE(lines.back().find("1039"), std::string::npos) << lines.back();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Transfers, StopTest,
    testing::Values(
        StopCase{"ReadAllByStop", &Ui::TForm1::BtnReadAllParams, false, false,
                 "### Read All Params stopped by the user after"},
        StopCase{"SendAllByEsc", &Ui::TForm1::BtnSendAllParams, false, true,
                 "### Send All Params stopped by the user after"},
        StopCase{"SendChangedByStop", &Ui::TForm1::BtnSendChanged, false, false,
                 "### Send Changed stopped by the user after"},
        StopCase{"ReadPanelByEsc", &Ui::TForm1::BtnReadPanel, true, true,
                 "### Read Panel stopped by the user after"},
        StopCase{"SendPanelByStop", &Ui::TForm1::BtnSendPanel, true, false,
                 "### Send Panel stopped by the user after"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RemoteWindowTest, CompareStoppedSaysWhereAndListsWhatDifferedSoFar) {
    start();
    openLinkQuietly();
    useTable(manyRows(60));
    // Every board value is 1 except 1002, so the compare cut at row 10 (parameter 1009) has found
    // one difference.
    for (int n = 1000; n < 1060; ++n) board().setParam(n, 1);
    board().setParam(1002, 7);
    atProgress(f().ProgressBar1, 10, [&] { f().BtnStop->click(); });
    f().BtnCompare->click();
    EXPECT_EQ(console().mid(console().size() - 3),
              (QStringList{QStringLiteral("### Compare with Board stopped by the user after "
                                          "parameter 1009 (row 10 of 60); the rows after it "
                                          "were not compared."),
                           QStringLiteral("### Compared so far, differing:"),
                           QStringLiteral("###   1002: table 1, Vorn 7")}));
}

TEST_F(RemoteWindowTest, BoardActionsDuringATransferAreRefusedNotHeldBack) {
    start();
    openLinkQuietly();
    useTable(manyRows(20));
    // The panel check box for parameter 940; a change made during the transfer must be held and
    // sent afterwards.
    QCheckBox* box = window->findChild<QCheckBox*>(QStringLiteral("CheckBox940"));
    ASSERT_NE(box, nullptr);
    atProgress(f().ProgressBar1, 5, [&] {
        // Each board action is clicked while row 5 runs. Each one must be refused with its own
        // console line, not queued.
        for (QPushButton* b : {f().BtnSendCmd, f().BitBtnRelease, f().BitBtnResetBoard,
                               f().BtnReadAllParams, f().BtnSendAllParams, f().BtnReadPanel,
                               f().BtnSendPanel, f().ButtonUpStream, f().ConnectBtn,
                               f().ButtonLoad, f().BtnResetForm, f().BtnCompare})
            b->click();
        box->setChecked(true);  // a panel change waits, and goes out after the transfer
    });
    const size_t at = lineMark();
    f().BtnReadAllParams->click();

    std::vector<std::string> expected;
    for (int n = 1000; n < 1020; ++n) expected.push_back(std::to_string(n) + "?");
    expected.push_back("940=1");
    // 20 reads, then the held panel change, and nothing from the refused buttons.
    EXPECT_EQ(linesSince(at), expected);
    const QStringList lines = console();
    for (const char* action : {"Send Cmd", "Release PROG", "Reset Board", "Read All Params",
                               "Send All Params", "Read Panel", "Send Panel", "Upstream Core File",
                               "Connect", "Load From File", "Reset Panel", "Compare with Board"})
        EXPECT_TRUE(lines.contains(QStringLiteral("### %1 refused: Read All Params is running. Wait "
                                                  "for it, or press Stop (Esc) first.")
                                       .arg(QLatin1String(action))))
            << action;
    // Load From File is refused before it asks for a file.
    EXPECT_EQ(prompter.count(ScriptedPrompter::Shown::OpenFile), 0);
    EXPECT_EQ(lines.last(), QStringLiteral("### All Parameters read from Vorn."));
    EXPECT_EQ(f().LabelParamSent->text(), QStringLiteral("940=1"));
}

TEST_F(RemoteWindowTest, UploadStopsAtTheNextCheckAfterStop) {
    start();
    openLinkQuietly();
    const QString dat = folder.filePath(QStringLiteral("core.dat"));
    {
        QFile file(dat);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // 256 bytes, or 64 words of four bytes.
        file.write(QByteArray(64 * 4, '\x11'));
    }
    prompter.answerFile(dat);
    atProgress(f().ProgressBar1, 20, [&] { f().BtnStop->click(); });
    const size_t bytesBefore = board().received().size();
    f().ButtonUpStream->click();
    // Lets the last words on the wire reach the board before they are counted.
    settle();
    EXPECT_EQ(console().last(), QStringLiteral("### Upload stopped by the user after 32 of 64 words; "
                                               "the board drops the unfinished core when no more "
                                               "words come."));
    // The ready query, the set line "8900=64!\r" and 32 words.
    const size_t sent = board().received().size() - bytesBefore;
    // "253?\r" is 5 bytes and "8900=64!\r" is 9, plus 32 words of 4 bytes: 142 bytes in all.
    EXPECT_EQ(sent, 5 + 9 + 32 * 4u);
    EXPECT_TRUE(window->runningTransfer().isEmpty());
}

// ---- the window answers in real time ---------------------------------------------

class RealTimeTransferTest : public RemoteWindowTest {
  protected:
    // The observer is cleared before the base teardown releases the link.
    void TearDown() override {
        host().setWaitObserver({});
        RemoteWindowTest::TearDown();
    }
};

// Records when a posted key reaches the command line.
class KeyClock : public QObject {
  public:
    // Written on the window's thread and read on the user thread, so it must be atomic.
    std::atomic<int64_t> handledUs{0};
    // Returning false lets the key through to the line edit. Only X presses are timed.
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_X)
            handledUs.store(nowUs());
        return false;
    }
    // steady_clock on both threads, so posted and handled times can be subtracted.
    static int64_t nowUs() {
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
};

TEST_F(RealTimeTransferTest, AKeyDuringA500RowReadAllIsHandledWithin100MsAndStopEndsItInOneRow) {
    start("slow=20");  // every reply 20 ms late: a row takes about 27 ms
    setHost(nullptr);  // the real clock; the window's thread never waits
    openLinkQuietly();
    useTable(manyRows(500));
    window->show();
    KeyClock keys;
    QLineEdit* edit = f().Edit1;
    edit->installEventFilter(&keys);
    // The highest row reached so far, read by the user thread.
    std::atomic<int> row{0};
    QObject::connect(f().ProgressBar1, &QProgressBar::valueChanged, f().ProgressBar1,
                     [&](int v) { row.store(std::max(row.load(), v)); });
    std::atomic<int> rowAtStop{-1};
    // Written only by the user thread and read after join.
    std::vector<int64_t> delaysUs;

    // The user, on a thread of its own: keys at moments the window does not
    // choose, while the transfer runs, then Stop.
    std::thread user([&] {
        // A 20 s deadline so a stuck window cannot hang the thread; waitFor reports whether the
        // condition finally held.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        auto waitFor = [&](auto ready) {
            while (!ready() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return ready();
        };
        if (!waitFor([&] { return row.load() >= 5; })) return;
        for (int k = 0; k < 5; ++k) {
            // Reset before each key, so a nonzero value means this key was handled.
            keys.handledUs.store(0);
            const int64_t posted = KeyClock::nowUs();
            // postEvent is safe to call from this thread, and Qt takes ownership of the event.
            QCoreApplication::postEvent(edit, new QKeyEvent(QEvent::KeyPress, Qt::Key_X,
                                                                 Qt::NoModifier, QStringLiteral("x")));
            if (!waitFor([&] { return keys.handledUs.load() != 0; })) return;
            delaysUs.push_back(keys.handledUs.load() - posted);
            // The next key once the transfer has moved on, k rows later: at
            // moments the window does not choose, and always mid-transfer.
            const int next = row.load() + 1 + k;
            // For example, at row 10 with k = 2 this waits for row 13.
            if (!waitFor([&] { return row.load() >= next; })) return;
        }
        // Queued onto the window's thread, where the bar is read and Stop clicked.
        QMetaObject::invokeMethod(
            window.get(),
            [&] {
                rowAtStop.store(f().ProgressBar1->value());
                f().BtnStop->click();
            },
            Qt::QueuedConnection);
    });
    f().Edit1->setFocus();
    f().BtnReadAllParams->click();
    // Runs the window's loop until the read ends; only then may the user thread be joined.
    EXPECT_TRUE(runUntilIdle());
    user.join();

    ASSERT_EQ(delaysUs.size(), 5u) << "the keys were not handled during the transfer";
    int64_t worst = 0;
    for (int64_t d : delaysUs) worst = std::max(worst, d);
    EXPECT_LT(worst, 100'000) << "a key waited " << worst / 1000 << " ms";
    RecordProperty("worst_key_delay_us", std::to_string(worst));
    RecordProperty("stopped_at_row", std::to_string(rowAtStop.load()));
    ASSERT_GT(rowAtStop.load(), 0);
    EXPECT_LT(rowAtStop.load(), 400) << "the transfer ran on without the keys";
    // Rows are queried from 1000 on: the one after the stop row at most.
    int queried = 0;
    for (int n = 1000; n < 1500; ++n) queried += board().queryCount(n);
    // Each row is queried once, and the row running at Stop finishes, so at most one more than the
    // stop row.
    EXPECT_LE(queried, rowAtStop.load() + 1);
    EXPECT_TRUE(console().last().startsWith(QStringLiteral("### Read All Params stopped by the user")));
    // All five posted X keys reached the line edit.
    EXPECT_TRUE(f().Edit1->text().endsWith(QStringLiteral("xxxxx")));
}

}  // namespace
}  // namespace vorn::remote::test
