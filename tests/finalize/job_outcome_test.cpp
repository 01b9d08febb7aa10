// The finalizer's jobs without a window: what a job met comes back as its
// outcome, the value vornctl's exit status and the production record read.
// On the simulated board in virtual time.
#include <gtest/gtest.h>

#include <QStringList>

#include "finalize/finalizer_jobs.h"
#include "tests/sim/sim_fixture.h"

namespace vorn::finalize {
namespace {

class QuietFace : public JobFace {
public:
    QStringList lines;
    FinalizerJobs* jobs = nullptr;
    void logLine(const QString& text) override { lines << text; }
    void clearConsole() override { lines.clear(); }
    QString consoleText() const override { return lines.join(QLatin1Char('\n')); }
    void markBusy() override {}
    void linkGone() override { jobs->dropLink(); }
    void tell(const QString&, Icon) override {}
    std::optional<QString> chooseFile(const QString&, int, const QString&) override { return {}; }
    void chooseDevice() override {}
    ToolRun runTool(const QString&, const QStringList&, bool, ToolRunOptions) override { return {}; }
};

class JobOutcomeTest : public vorn::test::SimBoardTest {
protected:
    void startJobs(const std::string& knobs) {
        startConnected(knobs);
        jobs = std::make_unique<FinalizerJobs>(link, face);
        face.jobs = jobs.get();
        // Short enough to keep a silent board's waits brief in virtual time.
        jobs->consoleSilenceMs = 2000;
    }
    QuietFace face;
    std::unique_ptr<FinalizerJobs> jobs;
};

TEST_F(JobOutcomeTest, AnFpgaUpdateTellsWhatItsCommandMet) {
    struct Case {
        const char* name;
        const char* board;
        WaitEnd readyEnd;
        int linesShown;
        bool commandFailed;
    };
    const Case cases[] = {
        {"answered to its # line", "", WaitEnd::Done, 5, false},
        {"answer without its # line", "no_hash=1", WaitEnd::Done, 4, true},
        {"silent board", "silent=1", WaitEnd::TimedOut, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startJobs(c.board);
        const JobOutcome o = jobs->updateFpga();
        EXPECT_EQ(o.readyWaits, 1);
        EXPECT_EQ(o.readyEnd, c.readyEnd);
        EXPECT_EQ(o.boardLinesShown, c.linesShown);
        EXPECT_EQ(o.failedWrites, 0);
        EXPECT_EQ(o.stop, JobStop::None);
        ASSERT_EQ(o.failedCommand() != nullptr, c.commandFailed);
        if (c.commandFailed) {
            EXPECT_EQ(o.failedCommand()->command, QStringLiteral("UPD 2=1!"));
            EXPECT_EQ(o.failedCommand()->end, WaitEnd::TimedOut);
            ASSERT_EQ(o.timedOutAnswers.size(), 1u);
            EXPECT_TRUE(o.timedOutAnswers[0].silent);
            EXPECT_EQ(o.timedOutAnswers[0].limitMs, 2000u);
        }
        // The next job starts afresh: what the last one met is not its own.
        const JobOutcome next = jobs->selectTestPort(1);
        EXPECT_EQ(next.failedCommand(), nullptr);
        EXPECT_EQ(next.readyWaits, 0);
        jobs.reset();
        link.release();
    }
}

// What was meant for the board and never left is no success: the job sees
// the refused write.
TEST_F(JobOutcomeTest, AWriteTheLinkRefusedIsInTheOutcome) {
    startJobs("");
    link.linkChip->closeDevice();  // the chip refuses from now on; the link still thinks it open
    const JobOutcome o = jobs->sendCommandLogged(QStringLiteral("EPS=9!"));
    EXPECT_EQ(o.failedWrites, 1);
    ASSERT_NE(o.failedCommand(), nullptr);
    EXPECT_EQ(o.failedCommand()->end, WaitEnd::TimedOut);
    EXPECT_EQ(board().commandCount("EPS=9!"), 0);
}

// A job run inside another adds to the outer one's outcome; a part of it
// taken from a mark is what came after the mark.
TEST_F(JobOutcomeTest, AStepOfAJobIsWhatCameAfterItsMark) {
    startJobs("no_hash=1");
    const JobOutcome all = jobs->refresh();  // "RLD" without its "#" line, then the readout
    ASSERT_NE(all.failedCommand(), nullptr);
    EXPECT_EQ(all.failedCommand()->command, QStringLiteral("RLD"));
    EXPECT_GE(all.readouts, 1);
    JobOutcome mark = all;
    mark.failedCommands.clear();
    mark.timedOutAnswers.clear();
    const JobOutcome step = all.since(all);
    EXPECT_EQ(step.failedCommand(), nullptr);
    EXPECT_EQ(step.readyEnd, WaitEnd::Done);
    EXPECT_EQ(step.boardLinesShown, 0);
    EXPECT_EQ(all.since(mark).failedCommands.size(), all.failedCommands.size());
}

}  // namespace
}  // namespace vorn::finalize
