// The services every finalizer job uses: busy lamp, Cancel, delayMs and the
// logged command with its console reader.
#include "tests/finalize/window_fixture.h"

namespace vorn::finalize::test {
namespace {

class ConsoleServicesTest : public FinalizeWindowTest {
protected:
    QString lamp() { return f().LEDbusy->palette().color(QPalette::Window).name(); }
};

TEST_F(ConsoleServicesTest, BusyLampGoesDarkFiftyTicksAfterTheLastMarkBusy) {
    start();
    window->markBusy();
    EXPECT_EQ(lamp(), "#ff1000");
    for (int i = 0; i < 50; ++i) window->Timer1Timer();
    EXPECT_EQ(lamp(), "#ff1000");
    window->Timer1Timer();
    EXPECT_EQ(lamp(), "#200000");
    window->markBusy();
    EXPECT_EQ(lamp(), "#ff1000");
    EXPECT_EQ(window->busyCountdown, 50);
}

TEST_F(ConsoleServicesTest, DelayMsKeepsTheWindowWorkingForItsTime) {
    start();
    int presses = 0;
    onPump = [&] {
        if (presses == 0 && nowMs() > 100) {
            ++presses;
            f().BtnCancel->click();
        }
    };
    const uint64_t t0 = nowMs();
    window->jobs().delayMs(250);
    EXPECT_GE(nowMs() - t0, 250u);
    EXPECT_LT(nowMs() - t0, 260u);
    // The press was served during the wait, which did not stop for it.
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(window->jobs().cancelRequested.load(), 1);
}

TEST_F(ConsoleServicesTest, CancelWhileIdleLogsAndStaysSetUntilTheNextJob) {
    start();
    f().BtnCancel->click();
    EXPECT_EQ(console().last(), cancelledLine);
    EXPECT_EQ(window->jobs().cancelRequested.load(), 1);
    f().BtnCancel->click();
    EXPECT_EQ(window->jobs().cancelRequested.load(), 1);
    clickDevice({.action = DialogAnswer::Cancel});
    EXPECT_EQ(window->jobs().cancelRequested.load(), 0);
}

TEST_F(ConsoleServicesTest, LoggedCommandIsNothingWhileClosed) {
    start();
    const QStringList before = console();
    window->jobs().sendCommandLogged(QStringLiteral("RLD"));
    EXPECT_EQ(console(), before);
}

TEST_F(ConsoleServicesTest, ReaderCopiesLinesUpToTheHashLine) {
    start();
    connectBoard();
    window->clearConsole();
    window->jobs().sendCommandLogged(QStringLiteral("UPD 2=1!"));
    EXPECT_EQ(console(), (QStringList{"UPD 2=1!", "FPGA update started", "Erasing configuration flash",
                                      "Writing configuration flash", "Verifying",
                                      "# FPGA update done"}));
    EXPECT_EQ(board().commandCount("UPD 2=1!"), 1);
}

// A board that stops without its "#" line: the reader gives up after the
// silence limit instead of waiting for ever.
TEST_F(ConsoleServicesTest, ReaderGivesUpAfterTheSilenceLimit) {
    start("no_hash=1");
    connectBoard();
    window->clearConsole();
    const uint64_t t0 = nowMs();
    window->jobs().sendCommandLogged(QStringLiteral("EPS=9!"));
    const uint64_t took = nowMs() - t0;
    EXPECT_EQ(console(), (QStringList{"EPS=9!", "Storing factory defaults", timedOutLine}));
    EXPECT_GE(took, TForm1::consoleSilenceMs);
    EXPECT_LT(took, TForm1::consoleSilenceMs + 1000);
}

TEST_F(ConsoleServicesTest, CancelEndsTheReaderDuringASilence) {
    start("no_hash=1");
    connectBoard();
    window->clearConsole();
    const uint64_t t0 = nowMs();
    onPump = [&] {
        if (window->jobs().cancelRequested == 0 && nowMs() - t0 > 5000) f().BtnCancel->click();
    };
    window->jobs().sendCommandLogged(QStringLiteral("EPS=9!"));
    EXPECT_LT(nowMs() - t0, 6000u);
    EXPECT_EQ(console(), (QStringList{"EPS=9!", "Storing factory defaults", cancelledLine}));
}

// A board that keeps printing: Cancel ends the reader between lines...
TEST_F(ConsoleServicesTest, CancelEndsTheReaderOfABoardThatKeepsPrinting) {
    start("no_hash=2");
    onPump = [&] {
        if (window->jobs().cancelRequested == 0 && window->consoleLines().size() >= 8)
            f().BtnCancel->click();
    };
    clickDevice();  // its "RLD" never ends on its own
    const QStringList lines = console();
    const int cancelAt = int(lines.indexOf(cancelledLine));
    ASSERT_GE(cancelAt, 8);
    EXPECT_LE(cancelAt, 9);
    // The readout stopped at its next cancel test; the link is open.
    EXPECT_TRUE(link.connected);
    EXPECT_TRUE(f().BtnClose->isVisibleTo(window.get()));
    EXPECT_EQ(board().queryCount(3), 0);
}

// ... and without Cancel the reader still ends after its overall limit.
TEST_F(ConsoleServicesTest, ReaderOfABoardThatKeepsPrintingEndsAtTheOverallLimit) {
    start("no_hash=2");
    onPump = [&] {
        if (window->jobs().cancelRequested == 0 && window->consoleLines().size() >= 8)
            f().BtnCancel->click();
    };
    clickDevice();
    onPump = nullptr;
    window->clearConsole();
    const uint64_t t0 = nowMs();
    window->jobs().sendCommandLogged(QStringLiteral("RLD"));
    EXPECT_GE(nowMs() - t0, TForm1::consoleTotalMs);
    EXPECT_LT(nowMs() - t0, TForm1::consoleTotalMs + 1000);
    EXPECT_EQ(console().last(), timedOutLine);
    EXPECT_GT(console().size(), 100);
}

// A Cancel left set by an earlier job does not cut the reader short: the
// board's answer to a command already sent is still shown.
TEST_F(ConsoleServicesTest, EarlierCancelDoesNotCutTheReaderShort) {
    start();
    connectBoard();
    f().BtnCancel->click();
    window->clearConsole();
    window->jobs().sendCommandLogged(QStringLiteral("EPS=9!"));
    EXPECT_EQ(console(),
              (QStringList{"EPS=9!", "Storing factory defaults", "# factory defaults stored"}));
}

TEST_F(ConsoleServicesTest, ReaderEndsWhenTheAdapterIsPulled) {
    start();
    connectBoard();
    window->clearConsole();
    onPump = [&] {
        if (window->consoleLines().size() == 3 && sim->bus().adapterCount() > 0) {
            sim->bus().unplug(0);
            onPump = nullptr;
        }
    };
    const uint64_t t0 = nowMs();
    window->jobs().sendCommandLogged(QStringLiteral("UPD 2=1!"));
    EXPECT_LT(nowMs() - t0, 5000u);
    ASSERT_FALSE(console().isEmpty());
    EXPECT_TRUE(console().last().startsWith("##### Error: USB link lost")) << console().last().toStdString();
}

}  // namespace
}  // namespace vorn::finalize::test
