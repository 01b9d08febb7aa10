// The production run and Finalize on the simulated board in virtual time. The
// programmer itself is a stand-in here (it writes nothing and ends well); the
// real avrdude runs in avrdude_server_test.cpp.
#include <QAction>
#include <QComboBox>

#include "tests/finalize/avr_files.h"
#include "tests/finalize/window_fixture.h"

namespace vorn::finalize::test {
namespace {

// These are the message box texts the run must show. They are compared exactly, so the '\r' line
// breaks and every space belong to them.
const QString connectCablesBox = QStringLiteral(
    "Connect ISP programming cable to PL1\rand FTDI cable to PL26.\rInsert jumper JP9 on mk4 "
    "boards (SWELL).\rInsert jumper JP5 (CONF_DIS) and click OK when done!");
const QString jumpersBox = QStringLiteral(
    "Insert jumpers JP7/JP8 after red LED on Vorn went off.Click OK when done.\r");
const QString successBox = QStringLiteral(
    "Operation succesfull. \rRemove jumpers JP5, JP7 and JP8.\rDisconnect ISP programming cable "
    "from PL1. ");

// Adds startReady on top of FinalizeWindowTest, whose link, sim, prompter, folder and console
// helpers the tests here use.
class ProductionRunTest : public FinalizeWindowTest {
protected:
    // A program folder ready for a production run, the window connected and
    // in production mode.
    void startReady(const std::string& knobs = {}) {
        start(knobs);
        writeProductionFiles(folder.path());
        writeFirmware(folder.path(), "Vornmk3_expander_b.hex", makeFirmware(64, 8, 2));
        copyAvrdudeConf(folder.path());
        installStandInAvrdude(folder.path());
        connectBoard();
        f().ProductionMode1->trigger();
        // clearShown forgets what the prompter recorded while connecting and switching modes.
        // Checks then see only the run's own boxes and sounds.
        prompter->clearShown();
    }
    int summaries() { return int(console().filter("Firmware Version: ").size()); }
};

// The ISP controls are enabled only while production mode is checked; triggering it again unchecks
// it and disables them.
TEST_F(ProductionRunTest, ProductionModeOffersTheIspGroup) {
    start();
    EXPECT_FALSE(f().ProdProg->isEnabled());
    f().ProductionMode1->trigger();
    EXPECT_TRUE(f().ProductionMode1->isChecked());
    EXPECT_TRUE(f().ProdProg->isEnabled());
    EXPECT_TRUE(f().BtnAVRonly->isEnabled());
    EXPECT_TRUE(f().dd_FirmwareType->isEnabled());
    f().ProductionMode1->trigger();
    EXPECT_FALSE(f().ProdProg->isEnabled());
    EXPECT_FALSE(f().BtnAVRonly->isEnabled());
    EXPECT_FALSE(f().dd_FirmwareType->isEnabled());
    // The boot-loader update is a menu entry of its own.
    window->clearConsole();
    // The boot-loader update runs outside production mode; with no board it prints only its
    // heading.
    f().UpdateAVR1->trigger();
    EXPECT_EQ(console(), QStringList{"Processing AVR update..."});  // not connected
}

// The tally is link.errorCount and link.lastError. Seeded with 2 and ComErr, it must survive a run
// stopped by the missing DSP file, and no box or sound may appear.
TEST_F(ProductionRunTest, OnlyTheDspFileMissingEndsTheRunWithTheTallyUnchanged) {
    startReady();
    QFile::remove(folder.filePath("dsp_rev.bin"));
    link.errorCount = 2;
    link.lastError = ComErr;
    f().ProdProg->click();
    EXPECT_EQ(console(), (QStringList{"Found FPGA BIT file: fpga_5A2C0017.bit",
                                      "Found firmware HEX file(s)",
                                      "##### Error: Missing file dsp_rev.bin",
                                      "##### Looked for dsp_rev.bin in " + folder.path() +
                                          "/; choose another folder with File > Production "
                                          "folder...."}));
    EXPECT_EQ(link.errorCount, 2);
    EXPECT_EQ(link.lastError, ComErr);
    EXPECT_TRUE(prompter->shown().empty());
}

TEST_F(ProductionRunTest, MissingAvrdudeConfigurationNamesAvrdude) {
    startReady();
    QFile::remove(folder.filePath("avrdude.conf"));
    // Neither configuration exists, so the avrdude entry fails. Together with the uncounted taper
    // file, that leaves the tally at 1 with FileErr.
    window->jobs().systemConf = folder.filePath("no-system.conf");  // nor the system's
    QFile::remove(folder.filePath("taper_levels1.dat"));  // not counted
    f().ProdProg->click();
    const QString where =
        " in " + folder.path() + "/; choose another folder with File > Production folder....";
    // mid(2) skips the FPGA and firmware lines found first.
    EXPECT_EQ(console().mid(2), (QStringList{"##### Error: Missing file AVRdude.exe",
                                             "##### Looked for avrdude.conf" + where,
                                             "##### Error: Missing file taper_levels1.dat",
                                             "##### Looked for taper_levels1.dat" + where}));
    EXPECT_EQ(link.errorCount, 1);
    EXPECT_EQ(link.lastError, FileErr);
}

// showResultSummary picks its text and icon from the tally. No errors gives success and
// Information, SyncErr gives a minor-error text and Warning, and ComErr gives a severe one and
// Error, each with the given middle text between the first and last sentence.
TEST_F(ProductionRunTest, ResultSummaryForms) {
    start();
    struct Case {
        int32_t count;
        uint8_t last;
        const char* text;
        ui::Prompter::Icon icon;
    };
    const Case cases[] = {
        {0, noErr, "Operation succesfull.\rMIDDLE\rVorn board ready for test.",
         ui::Prompter::Icon::Information},
        {3, SyncErr,
         "3 minor Error(s) of type SyncErr occured.\rMIDDLE\rRepeat procedure if Vorn board "
         "fails test.",
         ui::Prompter::Icon::Warning},
        {1, ComErr, "1 severe Error(s) of type ComErr occured.\rMIDDLE\rRepeat update procedure.",
         ui::Prompter::Icon::Error},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        link.errorCount = c.count;
        link.lastError = c.last;
        prompter->clearShown();
        window->jobs().showResultSummary("MIDDLE");
        // Every summary is two prompter events: ding.wav from the program folder, then the box.
        ASSERT_EQ(prompter->shown().size(), 2u);
        EXPECT_EQ(prompter->shown()[0].kind, ScriptedPrompter::Shown::Sound);
        EXPECT_EQ(prompter->shown()[0].text, window->jobs().programFolder + "ding.wav");
        EXPECT_EQ(prompter->shown()[1].text, c.text);
        EXPECT_EQ(prompter->shown()[1].icon, c.icon);
    }
}

TEST_F(ProductionRunTest, ARunThatGoesWellAsksForEachStepAndEndsInSuccess) {
    startReady();
    f().ProdProg->click();
    EXPECT_EQ(prompter->messages(), (QStringList{connectCablesBox, jumpersBox, successBox}));
    const QStringList lines = console();
    // No log from the stand-in and none of the three words: the probe passed.
    EXPECT_TRUE(lines.contains("##### Error: AVRdude log not created"));
    EXPECT_TRUE(lines.contains("Programming with DIAMEX ISP on COM 0"));
    // After the boot wait the board is read twice, once after programming and once at the end,
    // giving two Firmware Version lines.
    const int waiting = int(lines.indexOf("Waiting for AVR boot... "));
    ASSERT_GE(waiting, 0);
    EXPECT_EQ(int(lines.mid(waiting).filter("Firmware Version: ").size()), 2);
    EXPECT_EQ(link.errorCount, 0);
    EXPECT_TRUE(link.connected);
}

// The board answered after programming but not at the end: that is no
// success, even with nothing in the tally.
TEST_F(ProductionRunTest, ABoardSilentAtTheEndGivesTheWarningSummary) {
    startReady();
    // Pulls adapter 0 once exactly one readout follows the boot wait, so the closing readout gets
    // no answer. The gone() check keeps it to one unplug.
    onPump = [&] {
        const QStringList lines = console();
        const int waiting = int(lines.indexOf("Waiting for AVR boot... "));
        if (waiting >= 0 && lines.mid(waiting).filter("Firmware Version: ").size() == 1 &&
            !sim->adapter(0).gone())
            sim->bus().unplug(0);
    };
    f().ProdProg->click();
    ASSERT_GE(prompter->messages().size(), 3);
    EXPECT_EQ(prompter->messages().last(),
              "1 minor Error(s) of type SyncErr occured.\rVorn does not respond. Cycle power and "
              "finalize again.\rRepeat procedure if Vorn board fails test.");
    EXPECT_EQ(prompter->shown().back().icon, ui::Prompter::Icon::Warning);
    // The silent board adds one SyncErr. That gives the warning form of ResultSummaryForms, with
    // the no-response sentence as its middle.
    EXPECT_EQ(link.errorCount, 1);
    EXPECT_EQ(link.lastError, SyncErr);
}

TEST_F(ProductionRunTest, ABoardThatDoesNotComeBackEndsTheRunWithoutASummary) {
    startReady();
    // Unplugging when the jumpers box shows loses the link during the wait for the board, before
    // any summary.
    prompter->onShown = [&](const ScriptedPrompter::Shown& s) {
        if (s.text == jumpersBox) sim->bus().unplug(0);
    };
    f().ProdProg->click();
    EXPECT_EQ(prompter->messages(), (QStringList{connectCablesBox, jumpersBox}));
    // The cable was pulled: the run ends at once and says where.
    EXPECT_EQ(console().last(),
              "##### Error: Production run stopped at the ready wait: the USB link was lost.");
    // The loss is reported in one line only, and cancelRequested ends at 1.
    EXPECT_EQ(console().filter("USB link lost").size(), 1);
    EXPECT_EQ(link.lastError, SyncErr);
    EXPECT_EQ(window->jobs().cancelRequested.load(), 1);
}

TEST_F(ProductionRunTest, AFailedProbeEndsTheRunWithItsConsoleLines) {
    startReady();
    installStandInAvrdude(folder.path(), 1);
    f().ProdProg->click();
    EXPECT_EQ(prompter->messages(), QStringList{connectCablesBox});
    EXPECT_TRUE(console().last().startsWith("##### Error: AVRdude ended with exit code 1"))
        << console().last().toStdString();
    EXPECT_EQ(link.errorCount, 0);
}

TEST_F(ProductionRunTest, FinalizeStoresTheDefaultsAndLoadsTheDsp) {
    start();
    connectBoard();
    window->clearConsole();
    f().BtnFinalize->click();
    // Each command goes out once and is echoed on the console line right after its heading, with
    // defaults saved before the DSP transfer.
    EXPECT_EQ(board().commandCount("EPS=9!"), 1);
    EXPECT_EQ(board().commandCount("9960=10!"), 1);
    const QStringList lines = console();
    EXPECT_EQ(lines.first(), "Finalizing...");
    const int save = int(lines.indexOf("Save Factory Defaults..."));
    const int dsp = int(lines.indexOf("Program transfer to Reverb DSP..."));
    ASSERT_GE(save, 0);
    ASSERT_GT(dsp, save);
    EXPECT_EQ(lines[save + 1], "EPS=9!");
    EXPECT_EQ(lines[dsp + 1], "9960=10!");
    EXPECT_TRUE(lines.last().startsWith('#'));
}

TEST_F(ProductionRunTest, CancelDuringFinalizesReadoutDoesNotStopItsCommands) {
    start();
    connectBoard();
    // While Finalize reads the board, onPump clicks Cancel at the first query 254 after this
    // count. Checking that cancelRequested is 0 keeps it to one click.
    const int fw = board().queryCount(254);
    onPump = [&] {
        if (window->jobs().cancelRequested == 0 && board().queryCount(254) > fw) f().BtnCancel->click();
    };
    f().BtnFinalize->click();
    // The cancellation is acknowledged, yet both commands are still sent once.
    EXPECT_TRUE(consoleHas(cancelledLine));
    EXPECT_EQ(board().commandCount("EPS=9!"), 1);
    EXPECT_EQ(board().commandCount("9960=10!"), 1);
}

TEST_F(ProductionRunTest, FinalizeWithTheLinkClosed) {
    start();
    connectBoard();
    f().BtnClose->click();
    window->clearConsole();
    // With the link closed, Finalize prints only its heading and sends nothing.
    window->BtnFinalizeClick();
    EXPECT_EQ(console(), QStringList{"Finalizing..."});

    // Closed while it reads the board: its lines, nothing sent.
    clickDevice();
    ASSERT_TRUE(link.connected);
    const int fw = board().queryCount(254);
    onPump = [&] {
        // Drops the link at the first query 254 of the readout. Both headings still print, but no
        // command is echoed or sent.
        if (link.connected && board().queryCount(254) > fw) window->jobs().dropLink();
    };
    window->clearConsole();
    window->BtnFinalizeClick();
    EXPECT_TRUE(consoleHas("Save Factory Defaults..."));
    EXPECT_TRUE(consoleHas("Program transfer to Reverb DSP..."));
    EXPECT_FALSE(consoleHas("EPS=9!"));
    EXPECT_EQ(board().commandCount("EPS=9!"), 0);
    EXPECT_EQ(board().commandCount("9960=10!"), 0);
}

}  // namespace
}  // namespace vorn::finalize::test
