// The tester's core without its window, on the simulated board in virtual
// time: the shared ready and alive policies, a transfer that meets a pulled
// cable, and the panel's stop handling, seen through a face that records.

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "link/board_ops.h"
#include "remote/param_table_csv.h"
#include "remote/tester_core.h"
#include "sim/board_model.h"
#include "tests/sim/sim_fixture.h"

namespace vorn::remote {
namespace {

// Records every call from the core instead of drawing it, so a test compares plain fields: console
// lines, values per grid row, and how often the adapter was lost or the link closed.
class RecordingFace : public TesterFace {
  public:
    QStringList lines;
    std::vector<std::pair<int32_t, std::string>> values;
    int gone = 0, closed = 0;
    int32_t panelSetting = 1;

    void logLine(const QString& text) override { lines << text; }
    // The board's lines come with their line ends; cutting trailing CR and LF makes "900=5\r\n"
    // compare equal to "900=5", and fromLatin1 keeps each byte as one character.
    void boardLine(const std::string& latin1) override {
        std::string t = latin1;
        while (!t.empty() && (t.back() == '\r' || t.back() == '\n')) t.pop_back();
        lines << QString::fromLatin1(t.c_str());
    }
    void adapterGone() override { ++gone; }
    void linkClosed() override { ++closed; }
    void valueFromBoard(int32_t row, const std::string& text) override {
        values.emplace_back(row, text);
    }
    // Every panel control reads the same value, whatever its index.
    int32_t panelValue(size_t) override { return panelSetting; }
};

class TesterCoreTest : public test::SimBoardTest {
  protected:
    // Counts whole lines that match exactly, so "253?" does not also count "1253?".
    int boardLinesLike(const std::string& line) {
        const auto& got = board().lines();
        return int(std::count(got.begin(), got.end(), line));
    }
    // What the board received, one line after another.
    std::vector<std::string> received() { return board().lines(); }

    RecordingFace face;
    // Members are built in declaration order, so face exists before core is built with it and is
    // destroyed after it.
    TesterCore core{link, face};
};

// The first CSV line is the row count: header, one "#" title row, then the parameters. For rows=3
// it is "5", and parameters 900, 901 and 902 land on grid rows 2, 3 and 4, each with value 0 and
// editor None.
ParamTable smallTable(int rows) {
    std::string csv = std::to_string(rows + 2) +
                      "\r\n5\r\nParam,Description,Value,Editor,Max\r\n#,\"Tabs\",,,\r\n";
    for (int i = 0; i < rows; ++i) csv += std::to_string(900 + i) + ",\"P\",0,None,\r\n";
    return parseTable(csv, "small.csv");
}

// ---- the one ready policy and the two alive checks ----------------------------------------

TEST_F(TesterCoreTest, ReadyWaitOfASilentBoardAsks26TimesThenWarnsOnce) {
    startConnected("silent=1");
    const uint64_t start = now();
    core.waitBoardReady();
    EXPECT_TRUE(core.aborted);
    // One "253?" per try, so the board's count equals the policy's tries.
    EXPECT_EQ(boardLinesLike("253?"), readyPolicy.tries);
    // Each query waits for its reply time and then pauses.
    const double seconds = double(now() - start) / 1e6;
    // At 0.5 s reply time plus 0.25 s pause per query, 26 queries take at least 19.5 s; the upper
    // bound of 20.02 s allows 20 ms of slack per query.
    EXPECT_GE(seconds, 26 * (0.5 + 0.25));
    EXPECT_LT(seconds, 26 * (0.52 + 0.25));
    EXPECT_EQ(face.lines,
              QStringList{QStringLiteral("### Warning: No response or process timed out")});
    // The warning is counted once on the link, not once per query.
    EXPECT_EQ(link.errorCount, 1);
    EXPECT_EQ(link.lastError, ComErr);
}

// readyAfter is how many queries the board leaves unready, queries is the expected count of
// "253?", and alive is the expected verdict.
struct AliveCase {
    const char* name;
    ReadyPolicy policy;
    int readyAfter;
    int queries;
    bool alive;
};

class AliveCheck : public test::SimBoardTest, public ::testing::WithParamInterface<AliveCase> {};

// With "ready_after=2" the third query gets ready; the tester policy accepts that but not a
// fourth, and it stops asking after four, while the finalizer goes on up to eleven.
TEST_P(AliveCheck, AsksAsItsProgramAlwaysDidAndJudgesTheFirstThree) {
    const AliveCase& c = GetParam();
    startConnected("ready_after=" + std::to_string(c.readyAfter));
    const ReadyResult w = vorn::waitForReady(link, c.policy);
    EXPECT_EQ(w.ready(), c.alive);
    EXPECT_EQ(w.queries, c.queries);
    const auto& lines = board().lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string("253?")), c.queries);
}

INSTANTIATE_TEST_SUITE_P(
    BothPrograms, AliveCheck,
    ::testing::Values(AliveCase{"TesterReadyAtOnce", testerAlivePolicy, 0, 1, true},
                      AliveCase{"TesterReadyAtThird", testerAlivePolicy, 2, 3, true},
                      AliveCase{"TesterReadyAtFourthIsTooLate", testerAlivePolicy, 3, 4, false},
                      AliveCase{"TesterGivesUpAfterFour", testerAlivePolicy, 50, 4, false},
                      AliveCase{"FinalizerReadyAtThird", finalizerAlivePolicy, 2, 3, true},
                      AliveCase{"FinalizerWaitsForALateBoard", finalizerAlivePolicy, 5, 6, false},
                      AliveCase{"FinalizerGivesUpAfterEleven", finalizerAlivePolicy, 50, 11,
                                false}),
    [](const auto& info) { return std::string(info.param.name); });

// A row sent from the grid's editors waits 200 ms for its answer; with
// every answer 300 ms late, the second send must not take the first's.
TEST_F(TesterCoreTest, AnEditorsSendIsNotAcknowledgedByTheAnswerToTheSendBefore) {
    // Each answer comes 300 ms late, past the 200 ms a send waits, so both sends time out. The
    // second send then sees "1001=5", which must be skipped because it belongs to the first send.
    startConnected("latency_ms=1,slow=300");
    const auto first = core.sendParam(1001, 5);
    const auto second = core.sendParam(1002, 6);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first, "-9999");
    EXPECT_EQ(*second, "-9999");  // "1001=5" came in its window, and was read past
    // The "-9999" answer marks row 1002 as Failed.
    EXPECT_EQ(markForSetReply(*second, 1002), SyncMark::Failed);
    EXPECT_EQ(received(), (std::vector<std::string>{"1001=5!", "1002=6!"}));
}

// Virtual time: 20 ms is 20000 µs, and the observer counts how often messages were pumped during
// the wait.
TEST_F(TesterCoreTest, PumpedWaitRunsMessagesAndEndsWhenAskedTo) {
    start();
    int pumps = 0;
    clock.setWaitObserver([&] { ++pumps; });
    uint64_t t0 = now();
    EXPECT_TRUE(host().waitMs(20));
    EXPECT_GE(now() - t0, 20000u);
    EXPECT_LT(now() - t0, 22000u);
    EXPECT_GT(pumps, 0);
    t0 = now();
    int asked = 0;
    // The stop check returns true on its fourth call, so waitMs returns false long before 1000 ms.
    EXPECT_FALSE(host().waitMs(1000, [&] { return ++asked > 3; }));
    EXPECT_LT(now() - t0, 10000u);
    clock.setWaitObserver({});
}

// ---- transfers --------------------------------------------------------------------------------

TEST_F(TesterCoreTest, ReadAllHandsEveryRowToTheFaceAndSaysItIsDone) {
    startConnected();
    const ParamTable t = smallTable(3);
    // Each row is queried once with "N?", and its answer goes to the face at that row's grid
    // index.
    EXPECT_EQ(core.readAll(t), TransferEnd::Completed);
    ASSERT_EQ(face.values.size(), 3u);
    EXPECT_EQ(face.values[0].first, 2);
    EXPECT_EQ(face.values[0].second, std::to_string(board().param(900)));
    EXPECT_EQ(face.lines.back(), QStringLiteral("### All Parameters read from Vorn."));
    EXPECT_EQ(received(), (std::vector<std::string>{"900?", "901?", "902?"}));
    EXPECT_TRUE(core.runningTransfer().isEmpty());
}

TEST_F(TesterCoreTest, APulledCableEndsReadAllAndClosesTheLinkOnce) {
    // The cable is pulled partway into a 20-row read. The loss must be reported once, and then the
    // link is closed.
    startConnected("unplug_after=40");
    const ParamTable t = smallTable(20);
    EXPECT_EQ(core.readAll(t), TransferEnd::LinkLost);
    EXPECT_FALSE(link.connected);
    EXPECT_EQ(face.gone, 1);
    EXPECT_EQ(face.closed, 1);
    EXPECT_LT(face.values.size(), 20u);
    EXPECT_TRUE(face.lines.back().contains(QStringLiteral("the USB link is gone")));
    // Closed: the console poll and a further transfer leave the link alone.
    core.pollConsole();
    EXPECT_EQ(core.readAll(t), TransferEnd::LinkClosed);
    EXPECT_EQ(face.gone, 1);
}

// ---- the panel's stop handling, one copy for Read and Send Panel ---------------------------

struct PanelStopCase {
    const char* name;
    bool send;
    const char* line;
};

class PanelStop : public TesterCoreTest, public ::testing::WithParamInterface<PanelStopCase> {};

TEST_P(PanelStop, StopsAfterTheControlItIsOnAndSaysWhichItWas) {
    const PanelStopCase& c = GetParam();
    startConnected();
    // Three controls of different kinds. A stop during the first one must keep 901 and 902 off the
    // wire.
    const std::vector<PanelParam> panel{
        {PanelParam::Switch, 900}, {PanelParam::Check, 901}, {PanelParam::Slider, 902}};
    // The user presses Stop while the first control's messages run.
    bool pressed = false;
    // The observer runs at every virtual wait; the pressed flag makes Stop fire only once, at the
    // first wait of the transfer.
    clock.setWaitObserver([&] {
        if (!pressed && !core.runningTransfer().isEmpty()) {
            pressed = true;
            core.requestStop();
        }
    });
    if (c.send)
        core.sendPanel(panel);
    else
        core.readPanel(panel);
    clock.setWaitObserver({});
    EXPECT_EQ(face.lines.back(), QString::fromLatin1(c.line));
    // Nothing of the second and third control went to the board.
    for (const std::string& line : received()) {
        EXPECT_EQ(line.find("901"), std::string::npos) << line;
        EXPECT_EQ(line.find("902"), std::string::npos) << line;
    }
    EXPECT_TRUE(core.runningTransfer().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    ReadAndSend, PanelStop,
    ::testing::Values(
        PanelStopCase{"ReadPanel", false,
                      "### Read Panel stopped by the user after parameter 900 (control 1 of 3); "
                      "the controls after it were not read."},
        PanelStopCase{"SendPanel", true,
                      "### Send Panel stopped by the user after parameter 900 (control 1 of 3); "
                      "the controls after it were not sent."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TesterCoreTest, ATransferRefusesAnotherWhileItRuns) {
    startConnected();
    const ParamTable t = smallTable(2);
    QStringList refused;
    // The first wait inside readAll tries to start sendAll. The console at that moment is kept,
    // and since it now holds the refusal line, the guard keeps this from running again.
    clock.setWaitObserver([&] {
        if (!core.runningTransfer().isEmpty() && refused.isEmpty()) {
            core.sendAll(t);
            refused = face.lines;
        }
    });
    core.readAll(t);
    clock.setWaitObserver({});
    ASSERT_FALSE(refused.isEmpty());
    EXPECT_EQ(refused.back(),
              QStringLiteral("### Send All Params refused: Read All Params is running. "
                             "Wait for it, or press Stop (Esc) first."));
    // Only the two reads reached the board, so the refused sendAll sent nothing.
    EXPECT_EQ(received(), (std::vector<std::string>{"900?", "901?"}));
}

}  // namespace
}  // namespace vorn::remote
