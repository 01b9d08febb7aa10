// The board readout: ready waits, versions, "Reset Vorn" and the summary.
#include <QComboBox>

#include "tests/finalize/window_fixture.h"

namespace vorn::finalize::test {
namespace {

// The window fixture is used as it is. Each test picks its board with knobs passed to start.
class ReadoutTest : public FinalizeWindowTest {};

// The exact console line, so tests can find it by equality.
const QString oldFirmwareWarning =
    QStringLiteral("##### Warning: Firmware version below #3.6x, some functions may not work");

// The boundary is 3.56: "3.55" is warned about, while "3.56" and "3.6" are not. The shown version
// is the text the board sent.
TEST_F(ReadoutTest, FirmwareBelow356IsWarnedAbout) {
    struct Case {
        const char* fw;
        bool warned;
    };
    for (const Case c : {Case{"3.55", true}, Case{"3.56", false}, Case{"3.6", false}}) {
        SCOPED_TRACE(c.fw);
        start(std::string("fw=") + c.fw);
        connectBoard();
        EXPECT_EQ(f().EditFirmwareVersion->text(), QLatin1String(c.fw));
        EXPECT_EQ(consoleHas(oldFirmwareWarning), c.warned);
        // Torn down at the end of each case, so every version gets its own window and board.
        TearDown();
    }
}

// One answered ready query takes about 1250 ms, which includes a lead-in wait. boardAlive asks
// once with no lead-in, in under 300 ms.
TEST_F(ReadoutTest, ReadyBoardIsReadyAfterOneQuery) {
    start();
    connectBoard();
    const int queries = board().queryCount(253);
    const uint64_t t0 = nowMs();
    window->jobs().waitBoardReady();
    EXPECT_EQ(board().queryCount(253), queries + 1);
    EXPECT_NEAR(double(nowMs() - t0), 1250.0, 30.0);

    const uint64_t t1 = nowMs();
    EXPECT_TRUE(window->jobs().boardAlive());
    EXPECT_EQ(board().queryCount(253), queries + 2);
    // Counted from t1, so this covers only the boardAlive query.
    EXPECT_LT(nowMs() - t1, 300u);
}

TEST_F(ReadoutTest, BoardThatNeverGetsReadyIsGivenUpAfter26Queries) {
    start("ready_after=1000");  // "253?" goes unanswered
    std::string message;
    link.createDeviceList(message);
    link.connectDevice(0, message);
    ASSERT_TRUE(link.connected);
    window->clearConsole();
    const uint64_t t0 = nowMs();
    window->jobs().waitBoardReady();
    EXPECT_EQ(console(), QStringList{timedOutLine});
    EXPECT_EQ(board().queryCount(253), 26);
    // 1 s, then 26 tries of 500 ms reply wait and 250 ms pause.
    EXPECT_GE(nowMs() - t0, 1000u + 26 * 750u);
    // The upper bound allows 10 ms of slack per try: 1000 + 26 × 760 = 20760 ms.
    EXPECT_LT(nowMs() - t0, 1000u + 26 * 760u);
}

// Cancel during the first ready wait of a readout without reload: the
// firmware is still asked once, then the readout stops.
TEST_F(ReadoutTest, CancelDuringTheFirstReadyWaitStopsAfterTheFirmwareQuery) {
    start();
    connectBoard();
    f().EditFirmwareVersion->setText(QStringLiteral("old"));
    window->clearConsole();
    const int fwQueries = board().queryCount(254);
    const int fpgaQueries = board().queryCount(3);
    const int readyQueries = board().queryCount(253);
    // onPump runs while the window waits. Cancel is clicked once the first new ready query is out.
    // Checking cancelRequested for 0 keeps it to one click.
    onPump = [&] {
        if (window->jobs().cancelRequested == 0 && board().queryCount(253) > readyQueries)
            f().BtnCancel->click();
    };
    window->jobs().cancelRequested = 0;
    window->jobs().readBoardInfo(false);
    EXPECT_EQ(board().queryCount(254), fwQueries + 1);
    EXPECT_EQ(board().queryCount(3), fpgaQueries);
    EXPECT_EQ(board().queryCount(253), readyQueries + 1);
    // The version field keeps "old": the cancelled readout wrote nothing back.
    EXPECT_EQ(f().EditFirmwareVersion->text(), "old");
    EXPECT_EQ(console(), (QStringList{cancelledLine, cancelledLine,
                                      "254=3.62 [Vorn5 organ firmware, Vorn5 Std]",
                                      "Found Firmware \"Vorn5 Std\" on Vorn"}));
}

// With an FFFFFFFF FPGA, Reset Vorn asks nothing about the scan core. It prints the warning, then
// the summary with the blank FPGA text.
TEST_F(ReadoutTest, ResetVornOnABlankFpgaSkipsTheScanCore) {
    start("fpga=FFFFFFFF");
    connectBoard();
    EXPECT_EQ(f().FPGAversion->text(), "FFFFFFFF");
    EXPECT_TRUE(window->jobs().fpgaNeedsUpdate());
    f().BtnRefresh->click();
    EXPECT_EQ(board().queryCount(1240), 0);
    const QStringList lines = console();
    EXPECT_EQ(lines.first(), "RLD");
    const int warning = int(lines.indexOf("##### Warning: Update FPGA first!"));
    ASSERT_GE(warning, 0);
    EXPECT_EQ(lines.mid(warning + 1),
              (QStringList{"", "Firmware Version: Vorn5 Std #3.62", "FPGA Version: #FFFFFFFF",
                           "Scan Version: MIDI input", ""}));
}

// core=8 selects combo index 8. The two lines before the final blank line are the FPGA and scan
// entries of the summary.
TEST_F(ReadoutTest, ResetVornSelectsTheScanCore) {
    start("core=8");
    connectBoard();
    f().BtnRefresh->click();
    EXPECT_EQ(board().queryCount(1240), 1);
    EXPECT_EQ(f().ComboBoxScanDetected->currentIndex(), 8);
    EXPECT_TRUE(consoleHas("1240=8"));
    EXPECT_EQ(console().mid(console().size() - 3, 2),
              (QStringList{"FPGA Version: #5A2C0017", "Scan Version: --------------"}));
}

TEST_F(ReadoutTest, ScanCoreOutsideTheListSelectsNothing) {
    // The 1240 reply is replaced by "1240=12", which is past the last index, 9. No entry is
    // selected, and the scan line has an empty name.
    start("reply.1240=1240=12");
    connectBoard();
    f().BtnRefresh->click();
    EXPECT_EQ(f().ComboBoxScanDetected->currentIndex(), -1);
    EXPECT_TRUE(consoleHas("Scan Version: "));
}

// With no link open, Reset Vorn leaves the console unchanged.
TEST_F(ReadoutTest, ResetVornDoesNothingWhileClosed) {
    start();
    const QStringList before = console();
    window->BtnRefreshClick();
    EXPECT_EQ(console(), before);
}

// A query that gets no answer reads as a warning; the values stay as they were.
TEST_F(ReadoutTest, TimedOutQueriesKeepTheShownValues) {
    start("fw=3.56,fpga=5A2C0099");
    connectBoard();
    // A board held in reset answers no query: four time-outs around the summary's blank line, and
    // every shown value stays.
    board().setHeldInReset(true);
    window->clearConsole();
    window->jobs().readBoardInfo(false);
    EXPECT_EQ(console(),
              (QStringList{timedOutLine, timedOutLine, timedOutLine, "", timedOutLine}));
    EXPECT_EQ(window->jobs().firmwareVersion, 3.56);
    EXPECT_EQ(window->jobs().firmwareText, "Vorn5 Std");
    EXPECT_EQ(f().EditFirmwareVersion->text(), "3.56");
    EXPECT_EQ(f().FPGAversion->text(), "5A2C0099");
    EXPECT_EQ(window->jobs().fpgaVersionText, "5A2C0099");

    // A pulled adapter answers nothing ever again: the ready wait says so at
    // its first query and nothing more is asked.
    board().setHeldInReset(false);
    // Once the adapter is unplugged, the first ready query reports the lost link. The readout
    // prints that single line and stops within 1.1 s.
    sim->bus().unplug(0);
    window->clearConsole();
    const uint64_t t0 = nowMs();
    window->jobs().readBoardInfo(false);
    const QStringList lines = console();
    ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines[0].startsWith("##### Error: USB link lost")) << lines[0].toStdString();
    EXPECT_LT(nowMs() - t0, 1'100u);
    EXPECT_EQ(f().EditFirmwareVersion->text(), "3.56");
}

TEST_F(ReadoutTest, UnreadableScanCoreEndsResetVornWithABox) {
    // A "?" where the core number should be ends Reset Vorn with one error box. The raw reply is
    // the last console line.
    start("reply.1240=1240=?");
    connectBoard();
    f().BtnRefresh->click();
    ASSERT_EQ(prompter->messages().size(), 1);
    EXPECT_EQ(prompter->shown().back().icon, ui::Prompter::Icon::Error);
    EXPECT_EQ(console().last(), "1240=?");
    // Still connected and usable.
    EXPECT_TRUE(f().BtnRefresh->isEnabled());
    f().BtnClose->click();
    EXPECT_FALSE(link.connected);
}

// The CONF_DIS insert and remove prompts appear only for firmware below 3.56. At 3.55 both are
// shown; at 3.56 neither is.
TEST_F(ReadoutTest, ConfDisPromptsOnlyForOldFirmware) {
    start();
    window->jobs().firmwareVersion = 3.55;
    window->jobs().promptInsertConfDis();
    window->jobs().promptRemoveConfDis();
    window->jobs().firmwareVersion = 3.56;
    window->jobs().promptInsertConfDis();
    window->jobs().promptRemoveConfDis();
    EXPECT_EQ(prompter->messages(),
              (QStringList{"FPGA configuration is corrupted. Please insert CONF_DIS jumper before continuing!",
                           "Please remove CONF_DIS jumper and click OK when done!"}));
}

}  // namespace
}  // namespace vorn::finalize::test
