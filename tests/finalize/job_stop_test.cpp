// A job that is stopped sends nothing more: Cancel while the board prints a
// command's answer, Close or quitting while a job runs. The window stays
// usable and says where the job stopped. Virtual time on the simulated board.
#include <QAction>
#include <QComboBox>

#include "tests/finalize/avr_files.h"
#include "tests/finalize/window_fixture.h"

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

}  // namespace
}  // namespace vorn::finalize::test
