// The window's thread never waits on the board: a job runs on the window's
// job thread, the window keeps answering while it waits for a silent board,
// and a click on any board control while a job runs is refused at once
// instead of starting a second job inside the first.
#include <QAction>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <functional>

#include "tests/support/window_answer.h"
#include "tests/finalize/avr_files.h"
#include "tests/finalize/window_fixture.h"

namespace vorn::finalize::test {
namespace {

const QString stillRunning = QStringLiteral(
    "##### Warning: Another process is running; wait for it to end or press Cancel");

class WindowThreadTest : public FinalizeWindowTest {
protected:
    // Counts the jobs the window starts.
    void countJobs() {
        QObject::connect(&window->jobThread(), &ui::JobThread::started, window.get(),
                         [this] { ++jobsStarted; });
    }

    // Runs the window's event loop until `holds`, looked at every millisecond.
    ::testing::AssertionResult runWindowUntil(const char* what, const std::function<bool()>& holds) {
        QElapsedTimer waited;
        waited.start();
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (holds() || waited.elapsed() > kWaitDeadline.count()) loop.quit();
        });
        poll.start(1);
        if (!holds()) loop.exec();
        if (holds()) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "never happened: " << what;
    }

    // One click of every control that starts a board job, Close apart (a
    // request to stop, see job_stop_test): each is made enabled first, so
    // that its handler, not the control's state, is what answers. Answers
    // how many were clicked; `longestMs` is the longest a click took.
    int clickEveryBoardControl(qint64* longestMs = nullptr) {
        const std::vector<std::function<void()>> clicks = {
            [&] { f().BtnRescan->click(); },
            [&] { f().BtnRefresh->click(); },
            [&] {
                f().ComboBox1->setCurrentIndex(5);
                emit f().ComboBox1->activated(5);
            },
            [&] { f().BtnFPGAprog->click(); },
            [&] { f().ButtonUpStream->click(); },
            [&] { f().BtnAVRonly->click(); },
            [&] { f().ProdProg->click(); },
            [&] { f().BtnFinalize->click(); },
            [&] { f().UpdateAVR1->trigger(); },
            [&] { f().ProductionFolder1->trigger(); },
            [&] { f().RestFileInfoBtn->trigger(); },
        };
        for (QWidget* w : std::initializer_list<QWidget*>{
                 f().BtnRescan, f().BtnRefresh, f().ComboBox1, f().BtnFPGAprog, f().ButtonUpStream,
                 f().BtnAVRonly, f().ProdProg, f().BtnFinalize})
            w->setEnabled(true);
        for (QAction* a : {f().UpdateAVR1, f().ProductionFolder1, f().RestFileInfoBtn})
            a->setEnabled(true);
        qint64 longest = 0;
        for (const auto& click : clicks) {
            QElapsedTimer took;
            took.start();
            click();
            longest = std::max(longest, took.elapsed());
        }
        if (longestMs) *longestMs = longest;
        return int(clicks.size());
    }

    int jobsStarted = 0;
};

// The Device job on a board that never answers: every ready query waits its
// 500 ms for a reply that does not come. Meanwhile a timer in the window's
// event loop keeps ticking, and clicks come back at once.
class SilentBoardTest : public WindowThreadTest {
protected:
    void SetUp() override {
        realTime = true;
        settleJobs = false;
        start("silent=1");
        countJobs();
        window->show();
        // The worker's first wait pass follows the first query's whole reply
        // time: the window has been measured over 500 ms of a silent board.
        onPump = [this] { waitedForTheBoard = true; };
    }

    // Device: the job starts and the click returns while it runs.
    void startDevice() {
        prompter->answerDialog({});
        f().BtnRescan->click();
        ASSERT_TRUE(window->jobRunning());
        ASSERT_EQ(jobsStarted, 1);
        sinceClick.start();
    }

    // Quits the window, which stops the job at its next step.
    void stopByQuitting() {
        onPump = nullptr;
        prompter->answerAsk(ui::Prompter::Answer::Yes);
        window->close();
        ASSERT_TRUE(settle(*window));
        EXPECT_FALSE(window->isVisible());
    }

    bool waitedForTheBoard = false;
    QElapsedTimer sinceClick;
};

TEST_F(SilentBoardTest, TheWindowAnswersWithin50MsWhileAJobWaits) {
    QElapsedTimer clock;
    qint64 last = 0, longestGap = 0;
    int ticks = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longestGap = std::max(longestGap, now - last);
        last = now;
        ++ticks;
    });
    clock.start();
    tick.start(5);
    startDevice();
    ASSERT_TRUE(runWindowUntil("the job waited for the silent board", [&] { return waitedForTheBoard; }));
    const qint64 measuredMs = clock.elapsed();
    tick.stop();
    stopByQuitting();

    EXPECT_GE(sinceClick.elapsed(), 500);
    EXPECT_GE(measuredMs, 500);
    EXPECT_GT(ticks, 10);
    EXPECT_LT(longestGap, vorn::test::windowAnswerMs) << "the window's thread did not answer for " << longestGap << " ms";
}

TEST_F(SilentBoardTest, ClicksDuringTheJobAreRefusedAtOnce) {
    f().ProductionMode1->trigger();
    startDevice();
    ASSERT_TRUE(runWindowUntil("the job waited for the silent board", [&] { return waitedForTheBoard; }));
    qint64 longestMs = 0;
    const int clicked = clickEveryBoardControl(&longestMs);
    EXPECT_TRUE(window->jobRunning());
    EXPECT_LT(longestMs, vorn::test::windowAnswerMs);
    EXPECT_EQ(jobsStarted, 1);
    EXPECT_EQ(console().count(stillRunning), clicked) << console().join('\n').toStdString();
    // The refused choice of a test port snaps back.
    EXPECT_EQ(f().ComboBox1->currentIndex(), 0);
    stopByQuitting();
    EXPECT_EQ(jobsStarted, 1);
}

// Every board job, at its first wait: a click on every control starts no
// second job and sends nothing, and the job runs on to its end as without.
TEST_F(WindowThreadTest, NoClickDuringAnyJobStartsAnotherOne) {
    struct Case {
        const char* name;
        std::function<void()> run;  // starts the job (the link is open)
    };
    const std::vector<Case> cases = {
        {"Device",
         [&] {
             link.close();
             clickDevice();
         }},
        {"Reset Vorn", [&] { f().BtnRefresh->click(); }},
        {"Upd FPGA", [&] { f().BtnFPGAprog->click(); }},
        {"Upstream Core File",
         [&] {
             QFile dat(folder.filePath("core.dat"));
             ASSERT_TRUE(dat.open(QIODevice::WriteOnly));
             dat.write(QByteArray(16, '\x11'));
             dat.close();
             prompter->answerFile(dat.fileName());
             f().ButtonUpStream->click();
         }},
        {"AVR update",
         [&] {
             writeFirmware(folder.path(), "vorn_only.hex", makeFirmware(16, 8, 1));
             prompter->answerFile(folder.filePath("vorn_only.hex"));
             f().UpdateAVR1->trigger();
         }},
        {"AVR only", [&] { f().BtnAVRonly->click(); }},
        {"Production run",
         [&] {
             writeProductionFiles(folder.path());
             f().ProdProg->click();
         }},
        {"Finalize", [&] { f().BtnFinalize->click(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start();
        installStandInAvrdude(folder.path());
        writeFirmware(folder.path(), "Vornmk3_expander_b.hex", makeFirmware(64, 8, 2));
        copyAvrdudeConf(folder.path());
        connectBoard();
        f().ProductionMode1->trigger();
        jobsStarted = 0;
        countJobs();
        window->clearConsole();
        const int commandsBefore = board().commandCount("65=5");
        int clicked = 0;
        bool running = false;
        onPump = [&] {
            if (clicked) return;
            running = window->jobRunning();
            clicked = clickEveryBoardControl();
        };
        c.run();
        onPump = nullptr;
        ASSERT_GT(clicked, 0) << "the job never waited";
        EXPECT_TRUE(running);
        EXPECT_FALSE(window->jobRunning());
        EXPECT_EQ(jobsStarted, 1);
        EXPECT_EQ(console().count(stillRunning), clicked) << console().join('\n').toStdString();
        EXPECT_EQ(board().commandCount("65=5"), commandsBefore);
        TearDown();
    }
}

// The lamp's tick notices an adapter pulled while nothing runs; the link is
// closed on the job thread, and the window is left ready for Device.
TEST_F(WindowThreadTest, AnAdapterPulledWhileIdleIsClosedByAJob) {
    start();
    connectBoard();
    countJobs();
    sim->bus().unplug(0);
    window->Timer1Timer();
    EXPECT_EQ(jobsStarted, 1);
    EXPECT_FALSE(link.connected);
    ASSERT_FALSE(console().isEmpty());
    EXPECT_TRUE(console().last().startsWith("##### Error: USB link lost")) << console().last().toStdString();
    EXPECT_TRUE(f().BtnRescan->isVisibleTo(window.get()));
    window->Timer1Timer();
    EXPECT_EQ(jobsStarted, 1);
}

}  // namespace
}  // namespace vorn::finalize::test
