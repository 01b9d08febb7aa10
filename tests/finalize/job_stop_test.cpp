// A job that is stopped sends nothing more: Cancel while the board prints a
// command's answer, Close or quitting while a job runs. The window stays
// usable and says where the job stopped. Virtual time on the simulated board.
#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include "finalize/production_log.h"
#include "tests/finalize/avr_files.h"
#include "tests/finalize/window_fixture.h"
#include "tests/support/hooked_clock.h"

namespace vorn::finalize::test {
namespace {

const QString stillRunning = QStringLiteral(
    "##### Warning: Another process is running; wait for it to end or press Cancel");

class JobStopTest : public FinalizeWindowTest {
protected:
    // The board's answer to "EPS=9!" never ends: the reader waits while the
    // window works, as it does while a real board stores its defaults.
    void startStoring() {
        start("no_hash=1");
        connectBoard();
        window->clearConsole();
        prompter->clearShown();
        link.errorCount = 0;
        link.lastError = noErr;
    }
    bool storing() { return consoleHas(QStringLiteral("Storing factory defaults")); }
};

TEST_F(JobStopTest, CancelWhileTheBoardStoresItsDefaultsStopsFinalizeBeforeTheDspCommand) {
    startStoring();
    onPump = [&] {
        if (storing() && window->jobs().cancelRequested == 0) f().BtnCancel->click();
    };
    f().BtnFinalize->click();
    EXPECT_EQ(board().commandCount("EPS=9!"), 1);
    EXPECT_EQ(board().commandCount("9960=10!"), 0);
    const QStringList lines = console();
    EXPECT_FALSE(lines.contains("Program transfer to Reverb DSP...")) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.last(), "##### Warning: Finalize stopped at \"EPS=9!\": cancelled by user; "
                            "nothing more was sent.");
    EXPECT_EQ(link.lastError, CancelErr);
    EXPECT_EQ(link.errorCount, 1);
    EXPECT_FALSE(window->jobRunning());
    EXPECT_TRUE(link.connected);
}

// The same rule for the readout that follows "RLD": no query after it.
TEST_F(JobStopTest, CancelDuringResetVornsReloadAsksNothingMore) {
    start("no_hash=2");
    onPump = [&] {
        if (window->jobs().cancelRequested == 0 && window->consoleLines().size() >= 6)
            f().BtnCancel->click();
    };
    clickDevice();
    onPump = nullptr;
    ASSERT_TRUE(link.connected);
    const int before = board().queryCount(254);
    onPump = [&] {
        if (window->jobs().cancelRequested == 0 && window->consoleLines().size() >= 6)
            f().BtnCancel->click();
    };
    f().BtnRefresh->click();
    EXPECT_EQ(board().queryCount(254), before);
    EXPECT_EQ(console().last(), "##### Warning: Reset Vorn stopped at \"RLD\": cancelled by "
                                "user; nothing more was sent.");
    EXPECT_FALSE(consoleHas(QStringLiteral("Scan Version: ")));
}

TEST_F(JobStopTest, CloseDuringAJobStopsItAtItsNextStepAndThenCloses) {
    startStoring();
    onPump = [&] {
        if (storing() && link.connected && f().BtnClose->isVisible()) f().BtnClose->click();
    };
    window->show();
    f().BtnFinalize->click();
    onPump = nullptr;
    EXPECT_EQ(board().commandCount("9960=10!"), 0);
    EXPECT_FALSE(link.connected);
    const QStringList lines = console();
    EXPECT_FALSE(lines.contains(stillRunning)) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains("##### Warning: Finalize stopped at \"EPS=9!\" to close the "
                               "link; nothing more was sent."))
        << lines.join('\n').toStdString();
    EXPECT_EQ(lines.mid(lines.size() - 2),
              (QStringList{"Closed FTDI device. Ready to unplug USB cable from PC.", ""}));
    EXPECT_TRUE(f().BtnRescan->isVisible());
    EXPECT_EQ(link.lastError, CancelErr);
}

// The selector shows what the board was sent: a choice refused while a job
// runs snaps back.
TEST_F(JobStopTest, ATestPortRefusedDuringAJobSnapsBack) {
    startStoring();
    bool chosen = false;
    onPump = [&] {
        if (!chosen && storing()) {
            chosen = true;
            f().ComboBox1->setCurrentIndex(5);
            emit f().ComboBox1->activated(5);
            f().BtnCancel->click();
        }
    };
    f().BtnFinalize->click();
    ASSERT_TRUE(chosen);
    window->jobs().delayMs(5);
    EXPECT_EQ(f().ComboBox1->currentIndex(), 0);
    EXPECT_EQ(board().commandCount("65=5"), 0);
    EXPECT_TRUE(consoleHas(stillRunning));
    // With nothing running the choice goes out and stays.
    onPump = nullptr;
    f().ComboBox1->setCurrentIndex(5);
    emit f().ComboBox1->activated(5);
    window->jobs().delayMs(5);  // the line's time
    EXPECT_EQ(board().commandCount("65=5"), 1);
    EXPECT_EQ(f().ComboBox1->currentIndex(), 5);
}

TEST_F(JobStopTest, QuittingDuringAJobAsksFirst) {
    struct Case {
        const char* name;
        ui::Prompter::Answer answer;
        bool quits;
    };
    for (const Case c : {Case{"Stay", ui::Prompter::Answer::No, false},
                         Case{"Quit", ui::Prompter::Answer::Yes, true}}) {
        SCOPED_TRACE(c.name);
        start("no_hash=1");
        connectBoard();
        window->show();
        bool asked = false;
        onPump = [&] {
            if (asked || !storing()) return;
            asked = true;
            prompter->answerAsk(c.answer);
            window->close();
            // A window that stays lets the job end on its own, as Cancel would.
            if (!c.quits) f().BtnCancel->click();
        };
        f().BtnFinalize->click();
        onPump = nullptr;
        ASSERT_TRUE(asked);
        ASSERT_EQ(prompter->count(ScriptedPrompter::Shown::Ask), 1);
        EXPECT_TRUE(prompter->texts(ScriptedPrompter::Shown::Ask)[0].contains("Stop it and quit?"));
        EXPECT_EQ(window->isVisible(), !c.quits);
        EXPECT_EQ(board().commandCount("9960=10!"), 0);
        TearDown();
    }
}

// avrdude writing the controller is never stopped: the question says so,
// and a "No" leaves the run to its end.
TEST_F(JobStopTest, QuittingWhileAvrdudeWritesAsksAboutAvrdude) {
    start();
    writeProductionFiles(folder.path());
    writeFirmware(folder.path(), "Vornmk3_expander_b.hex", makeFirmware(64, 8, 2));
    copyAvrdudeConf(folder.path());
    QFile tool(folder.filePath("avrdude"));
    ASSERT_TRUE(tool.open(QIODevice::WriteOnly));
    // The flash run lasts until the test has asked its question (a file the
    // test makes), or 20 s: a busy machine cannot end it before the window asks.
    const QString release = folder.filePath("release");
    tool.write(QStringLiteral("#!/bin/sh\ncase \"$*\" in *flash:w*) i=0; while [ ! -e '%1' ] && "
                              "[ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done;; esac\nexit 0\n")
                   .arg(release)
                   .toUtf8());
    tool.close();
    tool.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    connectBoard();
    f().ProductionMode1->trigger();
    window->show();
    bool asked = false;
    onPump = [&] {
        if (asked || !window->toolWindow()) return;
        asked = true;
        prompter->answerAsk(ui::Prompter::Answer::No);
        window->close();
        QFile(release).open(QIODevice::WriteOnly);
    };
    f().ProdProg->click();
    onPump = nullptr;
    ASSERT_TRUE(asked);
    const QStringList asks = prompter->texts(ScriptedPrompter::Shown::Ask);
    ASSERT_EQ(asks.size(), 1);
    EXPECT_TRUE(asks[0].startsWith("avrdude is writing the board's controller.")) << asks[0].toStdString();
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(consoleHas("Waiting for AVR boot... "));
}

using vorn::test::HookedClock;

class ReplyStopTest : public JobStopTest {
protected:
    // A board that hears nothing more, on a link that stays open.
    void startSilent() {
        start();
        connectBoard();
        board().setHeldInReset(true);
        window->clearConsole();
        link.clearTally();
        setHost(&hooked);
    }
    std::vector<QJsonObject> records() {
        std::vector<QJsonObject> out;
        QFile log(productionLogIn(folder.path()));
        if (!log.open(QIODevice::ReadOnly)) return out;
        for (const QByteArray& line : log.readAll().split('\n')) {
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            if (!line.isEmpty() && !isStartedLine(o)) out.push_back(o);
        }
        return out;
    }
    HookedClock hooked{clock};
};

// Close while the ready wait's "253?" gets no answer: the read ends at once,
// not after its 500 ms, and the job ends as stopped, not timed out, with the
// cancel tallied once by the job itself.
TEST_F(ReplyStopTest, CloseDuringASilentReplyEndsItAtOnce) {
    startSilent();
    const uint64_t t0 = clock.nowUs();
    uint64_t closedAtUs = 0;
    hooked.onSleep = [&] {
        // The ready wait's first second is a pause; what sleeps after it is
        // the read of the reply to its first query.
        if (closedAtUs != 0 || window->jobs().step() != QLatin1String("the ready wait") ||
            clock.nowUs() < t0 + 1'000'000)
            return;
        closedAtUs = clock.nowUs();
        ui::onWindowThread(window.get(), [&] { f().BtnClose->click(); });
    };
    f().BtnFPGAprog->click();
    EXPECT_TRUE(settle(*window));  // and the close that follows
    hooked.onSleep = nullptr;
    ASSERT_NE(closedAtUs, 0u);
    EXPECT_LT(clock.nowUs() - closedAtUs, 20'000u);
    const QStringList lines = console();
    EXPECT_FALSE(lines.contains(timedOutLine)) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains("##### Warning: Upd FPGA stopped at the ready wait to close the link; "
                               "nothing more was sent."))
        << lines.join('\n').toStdString();
    EXPECT_EQ(board().commandCount("UPD 2=1!"), 0);
    EXPECT_FALSE(link.connected);
    EXPECT_EQ(link.lastError, CancelErr);
    EXPECT_EQ(link.errorCount, 1);
    ASSERT_FALSE(records().empty());
    EXPECT_EQ(records().back()["verdict"].toString(), "cancelled");
}

// Cancel while the firmware query gets no answer: the read ends at once and
// reads as cancelled, with no time-out warning and nothing more asked.
TEST_F(ReplyStopTest, CancelDuringASilentVersionQueryIsNoTimeOut) {
    startSilent();
    window->jobs().cancelRequested = 0;
    uint64_t cancelledAtUs = 0;
    hooked.onSleep = [&] {
        if (cancelledAtUs != 0) return;
        cancelledAtUs = clock.nowUs();
        f().BtnCancel->click();
    };
    const JobOutcome o = window->jobs().readVersions();
    hooked.onSleep = nullptr;
    ASSERT_NE(cancelledAtUs, 0u);
    EXPECT_LT(clock.nowUs() - cancelledAtUs, 20'000u);
    EXPECT_EQ(console(), QStringList{cancelledLine});
    EXPECT_EQ(o.cancelledReplies, 1);
    EXPECT_FALSE(o.readoutTimedOut);
    EXPECT_EQ(o.readoutTimeouts, 0);
    EXPECT_TRUE(link.connected);
}

// A Close that lands before the job reaches its first step still stops it:
// nothing is sent, the line says so, and the job tallies the cancel.
TEST_F(ReplyStopTest, AStopAskedBeforeTheJobStartsCounts) {
    start();
    connectBoard();
    window->clearConsole();
    link.clearTally();
    const int reloads = board().commandCount("RLD");
    window->jobs().stopJob(JobStop::Closing);
    EXPECT_EQ(link.errorCount, 0);  // a request only
    const JobOutcome o = window->jobs().refresh();
    EXPECT_EQ(board().commandCount("RLD"), reloads);
    EXPECT_EQ(o.stop, JobStop::Closing);
    EXPECT_EQ(console().last(), "##### Warning: Reset Vorn stopped at Reset Vorn to close the link; "
                                "nothing more was sent.");
    EXPECT_EQ(link.lastError, CancelErr);
    EXPECT_EQ(link.errorCount, 1);
    // The job ended with it: the next starts afresh.
    EXPECT_FALSE(window->jobs().stopped());
}

}  // namespace
}  // namespace vorn::finalize::test
