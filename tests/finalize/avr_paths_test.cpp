// The AVR paths that end early: a programmer run that fails, a link that
// does not reopen after the boot loader, an earlier tally before "AVR only",
// and the box for a board that is silent behind an adapter that opened.
// avrdude is a stand-in script here that fails the run named; virtual time on
// the simulated board.
#include <QAction>
#include <QComboBox>
#include <QLineEdit>

#include "tests/finalize/avr_files.h"
#include "tests/finalize/window_fixture.h"

namespace vorn::finalize::test {
namespace {

const QString connectCablesBox = QStringLiteral(
    "Connect ISP programming cable to PL1\rand FTDI cable to PL26.\rInsert jumper JP9 on mk4 "
    "boards (SWELL).\rInsert jumper JP5 (CONF_DIS) and click OK when done!");
const QString noResponseBox = QStringLiteral(
    "No response from FTDI cable or Vorn USB extension!\rPower off Vorn and unplug USB cable from "
    "PC. Wait 5 seconds.\rReconnect USB, power up Vorn and click OK.");

// avrdude that writes `line` and then its usual closing words and fails when
// its arguments hold `failOn`, else ends well; never writes a log.
void installFailingAvrdude(const QString& folder, const QString& failOn, const QString& line) {
    QFile f(QDir(folder).filePath("avrdude"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QStringLiteral("#!/bin/sh\ncase \"$*\" in *%1*)\n  echo 'avrdude: Version 7.1'\n"
                           "  echo '%2' >&2\n  echo '' >&2\n  echo 'avrdude done.  Thank you.' >&2\n"
                           "  exit 1;;\nesac\nexit 0\n")
                .arg(failOn, line)
                .toUtf8());
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

class AvrPathsTest : public FinalizeWindowTest {
protected:
    void startProduction() {
        start();
        writeProductionFiles(folder.path());
        writeFirmware(folder.path(), "Vornmk3_expander_b.hex", makeFirmware(64, 8, 2));
        copyAvrdudeConf(folder.path());
        installStandInAvrdude(folder.path());
        connectBoard();
        f().ProductionMode1->trigger();
        window->clearConsole();
        prompter->clearShown();
    }
};

TEST_F(AvrPathsTest, AFailedFlashRunEndsTheProductionRunWithoutTheBootCheck) {
    startProduction();
    installFailingAvrdude(folder.path(), "flash:w:", "avrdude: stk500v2_recv(): timeout");
    const int ready = board().queryCount(253);
    f().ProdProg->click();
    const QStringList lines = console();
    EXPECT_EQ(lines.last(),
              "##### Error: AVRdude ended with exit code 1 writing flash, EEPROM and lock; repeat "
              "the programming.")
        << lines.join('\n').toStdString();
    EXPECT_FALSE(lines.contains("Waiting for AVR boot... "));
    EXPECT_EQ(prompter->messages(), QStringList{connectCablesBox});
    EXPECT_EQ(board().queryCount(253), ready);
    EXPECT_EQ(link.errorCount, 1);
    EXPECT_EQ(link.lastError, FlashErr);
    EXPECT_TRUE(link.connected);
}

// "AVR only" is a job of its own: an error left in the tally by an earlier
// job neither shows as this run's nor drops the link of a board that answers.
TEST_F(AvrPathsTest, AvrOnlyStartsWithAnEmptyTally) {
    startProduction();
    link.errorCount = 3;
    link.lastError = FileErr;
    f().BtnAVRonly->click();
    EXPECT_EQ(link.errorCount, 0);
    EXPECT_EQ(link.lastError, noErr);
    EXPECT_TRUE(prompter->messages().isEmpty()) << prompter->messages().join('\n').toStdString();
    EXPECT_TRUE(link.connected);
    EXPECT_TRUE(console().last().isEmpty());
    EXPECT_EQ(console().filter("Firmware Version: ").size(), 1);
}

// A programming step that failed is said last: no board check buries it.
TEST_F(AvrPathsTest, AvrOnlyChecksNoBoardAfterAFailedFuseRun) {
    startProduction();
    installFailingAvrdude(folder.path(), "lfuse:w:", "avrdude: stk500v2_command(): failed");
    const int ready = board().queryCount(253);
    f().BtnAVRonly->click();
    EXPECT_EQ(console().last(),
              "##### Error: AVRdude ended with exit code 1 writing the fuses; repeat the "
              "programming.");
    EXPECT_EQ(board().queryCount(253), ready);
    EXPECT_FALSE(consoleHas("##### Error: Controller not responding!"));
    EXPECT_EQ(link.lastError, FlashErr);
}

TEST_F(AvrPathsTest, BootLoaderUpdateThatCannotReopenTheLinkSaysSo) {
    start("boot_timeout=300");
    writeFirmware(folder.path(), "vorn fw.hex", makeFirmware(64, 8, 1));
    copyAvrdudeConf(folder.path());
    installStandInAvrdude(folder.path());
    connectBoard();
    window->clearConsole();
    // The cable is pulled while avrdude has the port.
    onPump = [&] {
        if (f().DeviceView->text() == "(in use by AVRdude)" && !sim->adapter(0).gone())
            sim->bus().unplug(0);
    };
    prompter->answerFile(folder.filePath("vorn fw.hex"));
    window->UpdateAVRClick();
    EXPECT_EQ(console().last(),
              "##### Error: Cannot reopen the FTDI device after the AVR update; check the cable "
              "and press Device.");
    EXPECT_FALSE(link.connected);
    EXPECT_EQ(f().DeviceView->text(), "(in use by AVRdude)");
    EXPECT_FALSE(consoleHas("Click <Finalize> to set Factory Defaults"));
}

// The error line of a failed boot-loader run, not avrdude's closing words.
TEST_F(AvrPathsTest, AFailedBootLoaderRunQuotesItsErrorLine) {
    start();
    writeFirmware(folder.path(), "vorn fw.hex", makeFirmware(64, 8, 1));
    copyAvrdudeConf(folder.path());
    installFailingAvrdude(folder.path(), "stk500v1",
                          "avrdude: stk500_getsync() attempt 10 of 10: not in sync: resp=0x00");
    connectBoard();
    window->clearConsole();
    prompter->answerFile(folder.filePath("vorn fw.hex"));
    window->UpdateAVRClick();
    EXPECT_TRUE(consoleHas("##### Error: AVRdude ended with exit code 1: avrdude: "
                           "stk500_getsync() attempt 10 of 10: not in sync: resp=0x00"))
        << console().join('\n').toStdString();
}

// The box that says the cable does not answer tells, when the adapter did
// open, that the board behind it is what stayed silent.
TEST_F(AvrPathsTest, ASilentBoardBehindAnOpenAdapterIsToldApart) {
    struct Case {
        const char* name;
        bool adapterOpens;
    };
    for (const Case c : {Case{"BoardSilent", true}, Case{"AdapterGone", false}}) {
        SCOPED_TRACE(c.name);
        start();
        connectBoard();
        prompter->clearShown();
        if (c.adapterOpens) {
            board().setHeldInReset(true);
            link.errorCount = 1;  // what makes the check after programming report
            link.lastError = ComErr;
            window->jobs().reconnectAndCheck(false);
        } else {
            // Listed, but another program holds it now.
            window->jobs().dropLink();
            sim->adapter(0).heldByOther = true;
            window->jobs().reconnectLink();
        }
        ASSERT_EQ(prompter->messages().size(), 1);
        const QString box = prompter->messages()[0];
        EXPECT_TRUE(box.startsWith(noResponseBox)) << box.toStdString();
        EXPECT_EQ(box.contains("was found and opened, but the board did not answer"),
                  c.adapterOpens)
            << box.toStdString();
        TearDown();
    }
}

}  // namespace
}  // namespace vorn::finalize::test
