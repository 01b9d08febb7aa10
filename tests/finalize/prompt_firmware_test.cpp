// The configuration for board firmware that ends its answers with ">": the
// window on the simulated prompt firmware, in virtual time.
#include <QComboBox>

#include "tests/finalize/window_fixture.h"

namespace vorn::finalize::test {
namespace {

// Switches the shared link to prompt framing for a test and restores line framing afterwards. A
// test that tears down mid-way must call startPrompt again before its next start.
class PromptFirmwareTest : public FinalizeWindowTest {
protected:
    // The framing is set before start so the window opens on it. "prompt=1" always leads the
    // knobs: startPrompt("ready_after=2") starts with "prompt=1,ready_after=2".
    void startPrompt(const std::string& knobs = {}) {
        link.setFraming(Framing::Prompt);
        start("prompt=1" + (knobs.empty() ? std::string() : "," + knobs));
    }
    // The base teardown runs first, while the link still uses prompt framing; only then is line
    // framing restored.
    void TearDown() override {
        FinalizeWindowTest::TearDown();
        link.setFraming(Framing::Line);
    }
};

// Two starts in one test: the board answers soon enough in the first and too late in the second.
TEST_F(PromptFirmwareTest, TheBoardMustAnswerOneOfTheFirstThreeReadyQueries) {
    startPrompt("ready_after=2");
    connectBoard();
    EXPECT_FALSE(consoleHas(timedOutLine));
    EXPECT_EQ(f().EditFirmwareVersion->text(), "3.62");
    EXPECT_EQ(f().FPGAversion->text(), "5A2C0017");
    EXPECT_EQ(window->jobs().firmwareText, "Vorn5 Std");
    // Torn down here so the second run gets a fresh window and board.
    TearDown();

    // This time Device gives up: the link is closed after four ready queries. The time-out line is
    // followed by the three-line hint, and then by the FTDI close line.
    startPrompt("ready_after=3");
    clickDevice();
    EXPECT_FALSE(link.connected);
    EXPECT_EQ(board().queryCount(253), 4);
    const QStringList lines = console();
    const int warning = int(lines.indexOf(timedOutLine));
    ASSERT_GE(warning, 0);
    // mid(warning + 1, 3) takes exactly the three lines after the time-out line.
    EXPECT_EQ(lines.mid(warning + 1, 3),
              (QStringList{"No response from Vorn serial port driver!",
                           "Vorn Board might be new or empty. Otherwise, ",
                           "try unplugging USB cable from PC and reconnect."}));
    EXPECT_TRUE(consoleHas("Closed FTDI device. Ready to unplug USB cable from PC."));
}

TEST_F(PromptFirmwareTest, ACommandShowsOnlyItselfAndEndsAtThePrompt) {
    startPrompt();
    connectBoard();
    // Cleared so the console holds only what this one command prints.
    window->clearConsole();
    window->jobs().sendCommandLogged("RLD");
    EXPECT_EQ(console(), QStringList{"RLD"});
    // Nothing of the answer is left over for the next query.
    std::string reply;
    // The answer must be its own, not the rest of the RLD output still waiting on the link.
    link.queryParam(253, reply);
    EXPECT_EQ(reply, "1 253 ready");
}

TEST_F(PromptFirmwareTest, AReaderWithoutPromptGivesUpAfterTheSilence) {
    startPrompt();
    connectBoard();
    TearDown();
    // The link is opened by hand, with no readout, so that only the command below runs on the
    // board that never prints its prompt.
    startPrompt("no_hash=1");  // printed output stops without its prompt
    std::string message;
    link.createDeviceList(message);
    link.connectDevice(0, message);
    window->clearConsole();
    const uint64_t t0 = nowMs();
    window->jobs().sendCommandLogged("UPD 2=1");
    EXPECT_EQ(console(), (QStringList{"UPD 2=1", timedOutLine}));
    // The reader stops only after consoleSilenceMs without output, and well within five seconds
    // more.
    EXPECT_GE(nowMs() - t0, TForm1::consoleSilenceMs);
    EXPECT_LT(nowMs() - t0, TForm1::consoleSilenceMs + 5000);
}

// With prompt framing, an unanswered ready wait makes 11 short queries and prints a single
// time-out line.
TEST_F(PromptFirmwareTest, ReadyWaitsAreTheShortQueryAndWarnWhenUnanswered) {
    startPrompt("ready_after=1000");
    std::string message;
    link.createDeviceList(message);
    link.connectDevice(0, message);
    window->clearConsole();
    const uint64_t t0 = nowMs();
    window->jobs().waitBoardReady();
    EXPECT_EQ(board().queryCount(253), 11);
    EXPECT_EQ(console(), QStringList{timedOutLine});
    // 11 tries at under 760 ms each bound the whole wait, so no one-second pause can come before
    // the first try.
    EXPECT_LT(nowMs() - t0, 11u * 760u);  // no first pause of a second
}

// With prompt framing, the scan core is read as parameter 1496, never as 1240. Core 3 shows as
// "Scan16/44".
TEST_F(PromptFirmwareTest, ResetVornAsksTheScanCoreAs1496) {
    startPrompt("core=3");
    connectBoard();
    f().BtnRefresh->click();
    EXPECT_EQ(board().queryCount(1240), 0);
    EXPECT_EQ(board().queryCount(1496), 1);
    EXPECT_EQ(f().ComboBoxScanDetected->currentText(), "Scan16/44");
}

// With prompt framing, no command carries the trailing "!". Finalize sends "EPS=9" and not
// "9960=10", and it skips the reverb DSP transfer.
TEST_F(PromptFirmwareTest, UpdFpgaAndFinalizeSendTheirCommandsWithoutTheMark) {
    startPrompt();
    connectBoard();
    f().BtnFPGAprog->click();
    EXPECT_EQ(board().commandCount("UPD 2=1"), 1);
    EXPECT_EQ(board().commandCount("UPD 2=1!"), 0);

    window->clearConsole();
    f().BtnFinalize->click();
    EXPECT_EQ(board().commandCount("EPS=9"), 1);
    EXPECT_EQ(board().commandCount("9960=10!"), 0);
    EXPECT_EQ(board().commandCount("9960=10"), 0);
    const QStringList lines = console();
    EXPECT_FALSE(lines.contains("Program transfer to Reverb DSP..."));
    const int save = int(lines.indexOf("Save Factory Defaults..."));
    ASSERT_GE(save, 0);
    // Everything after the save line: the command, then the summary framed by blank lines.
    EXPECT_EQ(lines.mid(save + 1),
              (QStringList{"EPS=9", "", "Firmware Version: Vorn5 Std #3.62",
                           "FPGA Version: #5A2C0017", "Scan Version: MIDI input", ""}));
}

}  // namespace
}  // namespace vorn::finalize::test
