// The tester's connection: start-up console, Connect through the device
// dialog, the readiness checks on a slow or silent board, the console poll,
// the free command line and the two query buttons.

#include "link/ready_poll.h"
#include "tests/remote/window_fixture.h"

namespace vorn::remote::test {
namespace {

TEST_F(RemoteWindowTest, ConsoleAtStartReadsWelcomeCreditsAndClosed) {
    start();
    const QStringList lines = console();
    ASSERT_EQ(lines.size(), 5) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("### Welcome to Vorn.5 Organ Tester!"));
    EXPECT_FALSE(lines[1].isEmpty());
    EXPECT_FALSE(lines[2].isEmpty());
    EXPECT_EQ(lines[3], QString());
    EXPECT_EQ(lines[4], QStringLiteral("### Connection closed."));
    EXPECT_EQ(lampColor(), darkGreen);
    EXPECT_FALSE(window->Timer1->isActive());
    EXPECT_FALSE(link.connected);
    EXPECT_EQ(f().LabelParamSent->text(), QStringLiteral("(Param/Value)"));
    EXPECT_TRUE(prompter.shown().empty());
}

TEST_F(RemoteWindowTest, ConnectWithOneAdapterStillShowsTheDialogAndReadsTheBoard) {
    start({}, true);
    board().setParam(402, 99);
    // The default table's values are not on the board: take the board's.
    prompter.answerAsk(ScriptedPrompter::Answer::No);
    clickConnect();

    ASSERT_EQ(prompter.count(ScriptedPrompter::Shown::Dialog), 1);
    EXPECT_EQ(prompter.count(ScriptedPrompter::Shown::Ask), 1);
    const auto* dialog = prompter.lastDialog();
    EXPECT_EQ(dialog->rows, QStringList{QStringLiteral("Device 0|VORN0001|Vorn USB Extension")});
    EXPECT_EQ(dialog->selectedRow, 0);
    EXPECT_TRUE(link.connected);
    EXPECT_EQ(window->selectedDevice, 0);
    const QStringList lines = console();
    for (const char* expected :
         {"### FTDI Device list created", "### USB connected", "### Read info from board...",
          "254=3.62 [Vorn5 organ firmware, Vorn5 Std]", "3=1 [ 5A2C0017]",
          "### Connection to Vorn established.", "### Read Params and Panel Controls...",
          "### All Parameters read from Vorn.", "### All Panel Controls read from Vorn."})
        EXPECT_TRUE(lines.contains(QString::fromLatin1(expected))) << expected << "\n"
                                                                   << lines.join('\n').toStdString();
    EXPECT_FALSE(lines.contains(QStringLiteral("### Connection closed.")));  // console cleared by Connect
    EXPECT_EQ(lampColor(), lime);
    EXPECT_TRUE(window->Timer1->isActive());
    // Read All Params filled the value column; title rows were not asked.
    const ParamTable& t = window->grid().table();
    int row402 = -1;
    for (int r = 1; r < t.rowCount(); ++r)
        if (t.cell(colNumber, r) == "402") row402 = r;
    ASSERT_GT(row402, 0);
    EXPECT_EQ(cell(colValue, row402), QStringLiteral("99"));
    EXPECT_EQ(board().queryCount(0), 0);
    EXPECT_TRUE(prompter.messages().isEmpty());
}

// The board answers query 253 only after `readyAfter` silent queries. The
// check succeeds only when one of its first three replies says ready.
struct ReadyCase {
    const char* name;
    int readyAfter;
    bool connects;
};
void PrintTo(const ReadyCase& c, std::ostream* os) { *os << c.name; }

class ReadyOnTry : public RemoteWindowTest, public testing::WithParamInterface<ReadyCase> {};

TEST_P(ReadyOnTry, ConnectsOrClosesTheLinkWithTheErrorBox) {
    start("ready_after=" + std::to_string(GetParam().readyAfter));
    clickConnect();
    if (GetParam().connects) {
        EXPECT_TRUE(link.connected);
        EXPECT_EQ(lampColor(), lime);
        EXPECT_TRUE(prompter.messages().isEmpty());
        return;
    }
    EXPECT_FALSE(link.connected);
    EXPECT_EQ(board().queryCount(253), 4);  // three tries and the fourth that is not examined
    ASSERT_EQ(prompter.messages().size(), 1);
    EXPECT_EQ(prompter.messages()[0].split(QLatin1Char('\n')),
              (QStringList{QStringLiteral("No response from FTDI cable or Vorn USB extension!"),
                           QStringLiteral("Power off Vorn and unplug USB cable from PC. Wait 5 seconds."),
                           QStringLiteral("Reconnect USB, power up Vorn and click OK."),
                           // The adapter opened: the board behind it is what is silent.
                           QString(), QString::fromLatin1(vorn::silentBoardNote)}));
    EXPECT_EQ(prompter.shown().back().icon, ui::Prompter::Icon::Error);
    EXPECT_EQ(console().last(), QStringLiteral("##### Error: No response from interface! #####"));
    EXPECT_FALSE(console().contains(QStringLiteral("### Connection to Vorn established.")));
    EXPECT_EQ(lampColor(), darkGreen);
    EXPECT_TRUE(window->Timer1->isActive());  // on, but reads nothing while closed
    EXPECT_EQ(link.errorCount, 2);                 // boardAlive and the report
    EXPECT_EQ(link.lastError, ComErr);
}

INSTANTIATE_TEST_SUITE_P(Tries, ReadyOnTry,
                         testing::Values(ReadyCase{"FirstTry", 0, true}, ReadyCase{"ThirdTry", 2, true},
                                         ReadyCase{"FourthTry", 3, false}, ReadyCase{"Silent", 1000, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RemoteWindowTest, ACablePulledDuringTheReadoutEndsItAtOnce) {
    // The cable goes after the first ready exchange ("253?\r" and its reply),
    // so boardAlive passes; the readout's ready wait meets the gone adapter
    // at its first query and asks nothing more: no time-out, no box that
    // blames a silent board.
    start("unplug_after=20");
    const uint64_t before = clock.nowUs();
    clickConnect();
    EXPECT_LT(clock.nowUs() - before, 2'000'000u);
    const QStringList lines = console();
    EXPECT_TRUE(lines.last().startsWith(QStringLiteral("##### Error: USB link lost")))
        << lines.join('\n').toStdString();
    EXPECT_FALSE(lines.contains(QStringLiteral("### Warning: No response or process timed out")));
    EXPECT_FALSE(lines.contains(QStringLiteral("### Connection to Vorn established.")));
    EXPECT_FALSE(lines.contains(QStringLiteral("### All Parameters read from Vorn.")));
    EXPECT_TRUE(prompter.messages().isEmpty()) << prompter.messages().join('\n').toStdString();
    EXPECT_FALSE(link.connected);
    EXPECT_EQ(link.errorCount, 0);
}

TEST_F(RemoteWindowTest, NoAdapterReportsWithoutTheDialog) {
    start("adapters=0");
    clickConnect();
    EXPECT_EQ(prompter.count(ScriptedPrompter::Shown::Dialog), 0);
    EXPECT_EQ(prompter.messages().size(), 1);
    EXPECT_EQ(console().last(), QStringLiteral("##### Error: No response from interface! #####"));
    EXPECT_FALSE(window->Timer1->isActive());
    EXPECT_EQ(lampColor(), darkGreen);
}

TEST_F(RemoteWindowTest, CancelledDialogOrFailedOpenOnlyLogsTheLinkMessages) {
    start();
    DialogAnswer cancel;
    cancel.action = DialogAnswer::Cancel;
    clickConnect(cancel);
    EXPECT_EQ(console(), QStringList{QStringLiteral("### FTDI Device list created")});
    EXPECT_FALSE(link.connected);
    EXPECT_FALSE(window->Timer1->isActive());

    TearDown();
    start("refuse_open=1");
    clickConnect();
    // Another program holds the adapter: the link's message and nothing else.
    ASSERT_EQ(console().size(), 2);
    EXPECT_EQ(console()[0], QStringLiteral("### FTDI Device list created"));
    EXPECT_TRUE(console()[1].startsWith(QStringLiteral("### ERROR: "))) << console()[1].toStdString();
    EXPECT_FALSE(link.connected);
    EXPECT_FALSE(window->Timer1->isActive());
    EXPECT_TRUE(prompter.messages().isEmpty());
}

TEST_F(RemoteWindowTest, ConnectWhileConnectedChecksAgainWithoutTheDialog) {
    start();
    clickConnect();
    ASSERT_TRUE(link.connected);
    const int readyQueries = board().queryCount(253);
    f().ConnectBtn->click();
    EXPECT_EQ(prompter.count(ScriptedPrompter::Shown::Dialog), 1);
    EXPECT_GT(board().queryCount(253), readyQueries);
    EXPECT_EQ(console().first(), QStringLiteral("### Read info from board..."));
    EXPECT_TRUE(console().contains(QStringLiteral("### Connection to Vorn established.")));
}

TEST_F(RemoteWindowTest, CloseTurnsTheLampOffAndAlwaysLogs) {
    start();
    f().CloseBtn->click();  // not connected: the line all the same
    EXPECT_EQ(console().last(), QStringLiteral("### Connection closed."));
    clickConnect();
    ASSERT_TRUE(link.connected);
    f().CloseBtn->click();
    EXPECT_FALSE(link.connected);
    EXPECT_FALSE(sim->adapter().open);
    EXPECT_EQ(lampColor(), darkGreen);
    EXPECT_FALSE(window->Timer1->isActive());
    EXPECT_EQ(console().last(), QStringLiteral("### Connection closed."));
}

TEST_F(RemoteWindowTest, CommandButtonsWhileNotConnectedSendNothing) {
    start();
    const QStringList before = console();
    f().BtnSendCmd->click();
    f().BitBtnRelease->click();
    EXPECT_EQ(f().LabelParamSent->text(), QStringLiteral("9996"));
    f().BitBtnResetBoard->click();
    EXPECT_EQ(f().LabelParamSent->text(), QStringLiteral("9999"));
    EXPECT_EQ(console(), before);
    EXPECT_TRUE(board().received().empty());
}

TEST_F(RemoteWindowTest, CommandButtonsWhileConnectedAppendTheReplies) {
    start();
    clickConnect();
    ASSERT_TRUE(link.connected) << console().join('\n').toStdString();
    window->Timer1->stop();
    f().Memo1->clear();
    f().Edit1->setText(QStringLiteral("1240?"));
    f().BtnSendCmd->click();
    f().BitBtnRelease->click();
    f().BitBtnResetBoard->click();
    EXPECT_EQ(console(), (QStringList{QStringLiteral("1240=1"), QStringLiteral("9996=1 PROG released"),
                                      QStringLiteral("9999=1 reset")}));
    EXPECT_EQ(board().resetCount(), 1);
    EXPECT_EQ(board().lines().back(), "9999?");
}

TEST_F(RemoteWindowTest, FreeCommandWithoutAReplyAppendsTheTimeoutMark) {
    start();
    clickConnect();
    ASSERT_TRUE(link.connected);
    f().Memo1->clear();
    f().Edit1->setText(QStringLiteral("wen=1"));  // the board answers nothing to this
    const uint64_t before = clock.nowUs();
    f().BtnSendCmd->click();
    EXPECT_EQ(console(), QStringList{QStringLiteral("-9999")});
    EXPECT_GE(clock.nowUs() - before, 1000'000u);
}

// Bytes the board sends on its own, arriving `afterUs` from now, one per
// character time of the 57600-baud line.
void sendUnsolicited(SimDriver* sim, const std::string& text, uint64_t afterUs) {
    sim->adapter();  // the bus up to the present
    auto& out = sim->board().output();
    uint64_t at = host().nowUs() + afterUs;
    for (char ch : text) out.push_back({at += 174, uint8_t(ch)});
}

// An adapter left at 16 ms makes every exchange wait: the console says so
// once a run, with the fix; at 1 ms it says nothing.
TEST_F(RemoteWindowTest, SlowAdapterIsNamedOnceWithItsFix) {
    auto notices = [this] { return console().filter(QStringLiteral("latency timer")).size(); };
    start("latency_ms=16");  // as Linux leaves a fresh adapter
    clickConnect();
    ASSERT_TRUE(link.connected);
    EXPECT_EQ(notices(), 1) << console().join(QStringLiteral("\n")).toStdString();
    f().CloseBtn->click();
    f().Memo1->clear();
    clickConnect();
    ASSERT_TRUE(link.connected);
    EXPECT_EQ(notices(), 0) << "said once a run";
    TearDown();

    start("latency_ms=1");
    clickConnect();
    EXPECT_EQ(notices(), 0);
}

TEST_F(RemoteWindowTest, TimerPollShowsWholeLinesAndLosesAPartialOne) {
    // Bytes reach the PC as they cross the line: the adapter's latency timer off.
    start("latency_ms=0");
    clickConnect();
    ASSERT_TRUE(link.connected);
    f().Memo1->clear();
    sendUnsolicited(sim, "key 60 on\r", 0);
    window->Timer1Timer();
    EXPECT_EQ(console(), QStringList{QStringLiteral("key 60 on")});

    // A line whose end comes after the poll's 15 ms: the poll takes its first
    // bytes and shows nothing; the next poll shows only the rest.
    sendUnsolicited(sim, "key 6", 0);
    sendUnsolicited(sim, "2 off\r", 40'000);
    window->Timer1Timer();
    EXPECT_EQ(console().size(), 1);
    clock.advanceUs(50'000);
    window->Timer1Timer();
    EXPECT_EQ(console().last(), QStringLiteral("2 off"));

    f().CloseBtn->click();
    sendUnsolicited(sim, "late\r", 0);
    window->Timer1Timer();  // not connected: reads nothing
    EXPECT_EQ(console().last(), QStringLiteral("### Connection closed."));
}

TEST_F(RemoteWindowTest, ClosingTheWindowClosesTheAdapter) {
    start();
    clickConnect();
    ASSERT_TRUE(link.connected);
    window.reset();
    EXPECT_FALSE(link.connected);
    EXPECT_EQ(link.linkChip, nullptr);
    EXPECT_FALSE(sim->adapter().open);
}

}  // namespace
}  // namespace vorn::remote::test
