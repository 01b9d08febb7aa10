// The AVR programming paths of the window that need no programmer: the
// boot-loader update's checks and its reset, the ISP path's file checks and a
// port that does not exist (the real avrdude), and the link operations after
// programming. Virtual time on the simulated board.
#include <QComboBox>
#include <chrono>
#include <csignal>

#include "tests/finalize/avr_files.h"
#include "finalize/avrdude_commands.h"
#include "finalize/avrdude_log.h"
#include "tests/finalize/window_fixture.h"

namespace vorn::finalize::test {
namespace {

class AvrWindowTest : public FinalizeWindowTest {
protected:
    void SetUp() override {
        if (systemAvrdude().empty()) GTEST_SKIP() << "avrdude is not installed";
    }
    QString programFile(const QString& name) { return folder.filePath(name); }
    // A firmware pair in the program folder and avrdude's configuration.
    void provideFirmware(const QString& name = "Vornmk3_expander_b.hex") {
        writeFirmware(folder.path(), name, makeFirmware(64, 8, 1));
        copyAvrdudeConf(folder.path());
    }
};

TEST_F(AvrWindowTest, UpdateWithoutAvrdudeAnywhereSaysSo) {
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", "");
    start();
    window->UpdateAVRClick();
    qputenv("PATH", path);
    // Where it was looked for follows the usual words.
    ASSERT_EQ(prompter->messages().size(), 1);
    EXPECT_EQ(prompter->messages()[0],
              "AVRdude.exe tool not found.\rVorn Remote not properly installed.\r\rLooked for "
              "avrdude in " + folder.path() + "/ and on PATH; choose another folder with File > "
              "Production folder....");
    EXPECT_EQ(prompter->shown().back().icon, ui::Prompter::Icon::Error);
}

TEST_F(AvrWindowTest, UpdateStopsAtACancelledDialogOrAMissingEepromImage) {
    start();
    connectBoard();
    window->clearConsole();
    prompter->answerFile(std::nullopt);
    window->UpdateAVRClick();
    EXPECT_EQ(console(), (QStringList{"Processing AVR update...", cancelledLine}));
    const auto& dialog = prompter->shown().back();
    EXPECT_EQ(dialog.kind, ScriptedPrompter::Shown::OpenFile);
    EXPECT_EQ(dialog.text, "Open Vorn controller firmware (HEX):");
    EXPECT_EQ(dialog.filterIndex, 2);
    EXPECT_EQ(window->OpenDialog1.DefaultExt, "*.hex");

    window->clearConsole();
    writeFirmware(folder.path(), "vorn_only.hex", makeFirmware(16, 0, 1));
    QFile::remove(programFile("vorn_only.eep"));
    prompter->answerFile(programFile("vorn_only.hex"));
    window->UpdateAVRClick();
    EXPECT_EQ(console(),
              (QStringList{"Processing AVR update...", "##### Error: EEPROM file not found",
                           "##### Looked for vorn_only.eep beside the chosen HEX file in " +
                               folder.path() + "."}));
    EXPECT_TRUE(link.connected);
    EXPECT_EQ(board().commandCount("9980=0"), 0);
    EXPECT_EQ(link.errorCount, 0);
}

// From firmware 3.52 on the board enters its boot loader on "9980=0"; older
// ones need the reset jumper. Here avrdude finds no port (the simulated board
// has none), says so, and the window takes the board up again.
TEST_F(AvrWindowTest, UpdateResetsTheBoardByCommandFromFirmware352) {
    struct Case {
        const char* fw;
        bool command;
    };
    for (const Case c : {Case{"3.52", true}, Case{"3.51", false}}) {
        SCOPED_TRACE(c.fw);
        start(std::string("boot_timeout=300,fw=") + c.fw);
        provideFirmware("vorn fw.hex");
        connectBoard();
        window->clearConsole();
        prompter->clearShown();
        prompter->answerFile(programFile("vorn fw.hex"));
        window->UpdateAVRClick();
        EXPECT_EQ(board().commandCount("9980=0"), c.command ? 1 : 0);
        EXPECT_EQ(prompter->messages().contains(
                      "Insert RESET Jumper and pull same time when clicking OK"),
                  !c.command);
        const QStringList lines = console();
        ASSERT_GE(lines.size(), 4);
        EXPECT_EQ(lines[1], QString("Flash \u00B4file: ") + programFile("vorn fw.hex"));
        EXPECT_EQ(lines[2], "EEPROM file: " + programFile("vorn fw.eep"));
        EXPECT_TRUE(lines[3].startsWith("##### Error: AVRdude ended with exit code 1: "))
            << lines[3].toStdString();
        // Quoted by avrdude's first error line, not by the consequence it
        // ends with ("unable to open programmer").
        EXPECT_TRUE(lines[3].contains("cannot open port")) << lines[3].toStdString();
        EXPECT_EQ(lines.last(), "##### Error: AVR update failed; repeat it before finalizing.");
        EXPECT_FALSE(lines.contains("Click <Finalize> to set Factory Defaults"));
        EXPECT_TRUE(link.connected);
        EXPECT_EQ(f().DeviceView->text(), "VORN0001, Vorn USB Extension on COM0");
        EXPECT_EQ(prompter->sounds(), QStringList{window->jobs().programFolder + "ding.wav"});
        TearDown();
    }
}

TEST_F(AvrWindowTest, IspPathChecksItsImagesFirst) {
    start();
    connectBoard();
    provideFirmware("Vornmk3_std_b.hex");
    QFile::remove(programFile("Vornmk3_std_b.eep"));
    link.errorCount = 0;
    link.lastError = noErr;
    window->clearConsole();
    f().dd_FirmwareType->setCurrentIndex(6);  // the separator: no such file
    EXPECT_FALSE(window->jobs().programByIsp(f().dd_FirmwareType->currentText(), "5"));
    const QString where =
        " in " + folder.path() + "/; choose another folder with File > Production folder....";
    EXPECT_EQ(console(), (QStringList{"##### Error: HEX flash file not found",
                                      "##### Looked for ------------------------------" + where}));
    EXPECT_EQ(link.errorCount, 1);
    EXPECT_EQ(link.lastError, FileErr);

    EXPECT_FALSE(window->jobs().programByIsp("Vornmk3_std_b.hex", "5"));
    EXPECT_EQ(console().mid(console().size() - 2),
              (QStringList{"##### Error: EEPROM file not found",
                           "##### Looked for Vornmk3_std_b.eep" + where}));
    EXPECT_EQ(link.errorCount, 2);

    // Not connected: nothing at all.
    f().BtnClose->click();
    window->clearConsole();
    EXPECT_FALSE(window->jobs().programByIsp("Vornmk3_std_b.hex", "5"));
    EXPECT_TRUE(console().isEmpty());
    EXPECT_EQ(link.errorCount, 2);
}

// "-1" and an empty field name ports that do not exist: avrdude cannot open
// them, the probe fails on the COM line, and nothing else runs.
TEST_F(AvrWindowTest, APortThatDoesNotExistFailsTheProbeOnTheComLine) {
    start();
    connectBoard();
    provideFirmware();
    for (const char* port : {"-1", "", "9"}) {
        SCOPED_TRACE(port);
        window->clearConsole();
        EXPECT_FALSE(window->jobs().programByIsp("Vornmk3_expander_b.hex", port));
        const QStringList lines = console();
        // The console holds avrdude's log now, then the verdict.
        EXPECT_TRUE(lines.first().contains("cannot open port " +
                                           comPortDevice(link.comPortPattern(), port)))
            << lines.join('\n').toStdString();
        EXPECT_EQ(lines.last(), probeComLine);
        EXPECT_EQ(lines.count(probeComLine), 1) << lines.join('\n').toStdString();
    }
    EXPECT_EQ(link.errorCount, 0);  // a failed probe records nothing
}

// An avrdude that hangs while it writes (a stand-in that ignores the request
// to end): Cancel still ends the job within the grace time, cancelled, with
// no programming error counted, and nothing of avrdude is left running.
TEST_F(AvrWindowTest, CancelEndsAHungAvrdudeWhileItWrites) {
    start();
    connectBoard();
    provideFirmware();
    const QString pids = programFile("hung.pid");
    {
        QFile f(programFile("avrdude"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The probe passes with an empty log; every writing run hangs.
        f.write(
            "#!/bin/sh\ncase \" $* \" in *\" -n \"*) : > avrdude.log; exit 0;; esac\n"
            "trap '' TERM INT\necho $$ >> '" +
            pids.toLocal8Bit() + "'\nexec sleep 600\n");
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    window->jobs().toolStopGraceMs = 300;
    onPump = [&] {
        if (QFile::exists(pids) && window->jobs().cancelRequested == 0) f().BtnCancel->click();
    };
    f().dd_FirmwareType->setCurrentText("Vornmk3_expander_b.hex");
    f().EditDiamex->setText("5");
    const auto started = std::chrono::steady_clock::now();
    window->BtnAVRonlyClick();
    onPump = nullptr;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));

    const QStringList lines = console();
    EXPECT_TRUE(
        lines.contains("##### Warning: AVRdude was stopped while writing the controller; "
                       "program it again before using the board."))
        << lines.join('\n').toStdString();
    EXPECT_EQ(lines.filter("##### Error:").size(), 0) << lines.join('\n').toStdString();
    EXPECT_NE(link.lastError, FlashErr);
    // The fuse run hung and was killed; the flash run never started.
    QFile f(pids);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> started1 = f.readAll().trimmed().split('\n');
    ASSERT_EQ(started1.size(), 1);
    EXPECT_NE(::kill(pid_t(started1[0].toInt()), 0), 0) << "the stand-in still runs";
    EXPECT_TRUE(link.connected);
}

// Quitting (File > Exit) while avrdude writes asks first and then waits for
// it: only Cancel stops avrdude, so a controller is not left half-written by
// a window that was merely closed.
TEST_F(AvrWindowTest, QuittingWhileAvrdudeWritesWaitsForItToFinish) {
    start();
    connectBoard();
    provideFirmware();
    const QString pids = programFile("writing.pid"), done = programFile("writing.done"),
                  go = programFile("writing.go");
    {
        // A writing run lasts until the test has quit (it then makes `go`),
        // however slow the machine; at most 20 s should the test fail first.
        QFile f(programFile("avrdude"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(
            "#!/bin/sh\ncase \" $* \" in *\" -n \"*) : > avrdude.log; exit 0;; esac\n"
            "trap '' TERM INT\necho $$ >> '" +
            pids.toLocal8Bit() + "'\nn=0\nwhile [ ! -e '" + go.toLocal8Bit() +
            "' ] && [ $n -lt 2000 ]; do sleep 0.01; n=$((n+1)); done\n"
            "echo $$ >> '" +
            done.toLocal8Bit() + "'\n");
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    window->jobs().toolStopGraceMs = 50;
    bool quit = false;
    onPump = [&] {
        if (quit || !QFile::exists(pids)) return;
        quit = true;
        prompter->answerAsk(ui::Prompter::Answer::Yes);
        f().FileExit1->trigger();
        QFile(go).open(QIODevice::WriteOnly);
    };
    f().ProductionMode1->trigger();
    f().dd_FirmwareType->setCurrentText("Vornmk3_expander_b.hex");
    f().EditDiamex->setText("5");
    f().BtnAVRonly->click();
    onPump = nullptr;
    ASSERT_TRUE(quit);
    EXPECT_TRUE(prompter->shown().back().text.endsWith("Quit once avrdude has finished?"))
        << prompter->shown().back().text.toStdString();
    // Every writing run ran to its end.
    auto count = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().split('\n').size() : 0;
    };
    EXPECT_GE(count(pids), 1);
    EXPECT_EQ(count(done), count(pids));
    EXPECT_FALSE(
        console().contains("##### Warning: AVRdude was stopped while writing the "
                           "controller; program it again before using the board."));
}

TEST_F(AvrWindowTest, ReportNoResponseDropsTheLinkAndRecordsComErr) {
    start();
    connectBoard();
    link.errorCount = 0;
    link.lastError = noErr;
    window->jobs().reportNoResponse();
    EXPECT_FALSE(link.connected);
    EXPECT_EQ(f().DeviceView->text(), "(not selected)");
    EXPECT_EQ(window->jobs().ftdiComPort, -1);
    EXPECT_EQ(link.errorCount, 1);
    EXPECT_EQ(link.lastError, ComErr);
    EXPECT_EQ(console().last(), "##### Error: No response from FTDI cable or Vorn USB extension!");
    // The adapter was open: the box says the board behind it is the one silent.
    EXPECT_EQ(prompter->messages().last(),
              "No response from FTDI cable or Vorn USB extension!\rPower off Vorn and unplug USB "
              "cable from PC. Wait 5 seconds.\rReconnect USB, power up Vorn and click OK.\r\r"
              "The USB adapter was found and opened, but the board did not answer: check the "
              "board's power, its firmware and the cable from the adapter to the board.");
    EXPECT_EQ(prompter->sounds().last(), window->jobs().programFolder + "ding.wav");

    // Reopening the remembered device clears the tally.
    window->jobs().reconnectLink();
    EXPECT_TRUE(link.connected);
    EXPECT_EQ(f().DeviceView->text(), "Vorn USB Extension on COM-1");
    EXPECT_EQ(link.errorCount, 0);
    EXPECT_EQ(link.lastError, noErr);
    // Connected already: nothing changes, the tally neither.
    link.errorCount = 4;
    window->jobs().reconnectLink();
    EXPECT_EQ(link.errorCount, 4);
}

TEST_F(AvrWindowTest, ReconnectWithoutARememberedDeviceSaysSoAndFails) {
    start();
    ASSERT_EQ(window->jobs().ftdiDeviceIndex, -1);
    window->jobs().reconnectLink();
    EXPECT_FALSE(link.connected);
    EXPECT_EQ(console().last(),
              "##### Error: No FTDI device chosen yet; press Device to choose the board's cable.");
    EXPECT_EQ(link.errorCount, 1);
    EXPECT_EQ(link.lastError, ComErr);
    EXPECT_FALSE(window->jobs().reconnectAndCheck(true));
}

TEST_F(AvrWindowTest, ReconnectAndCheckReadsABoardThatIsBack) {
    start();
    connectBoard();
    window->jobs().dropLink();
    EXPECT_FALSE(link.connected);
    const int fw = board().queryCount(254);
    EXPECT_TRUE(window->jobs().reconnectAndCheck(true));
    EXPECT_TRUE(link.connected);
    EXPECT_EQ(board().queryCount(254), fw + 1);

    // Cancelled meanwhile: not counted as back.
    onPump = [&] {
        if (window->jobs().cancelRequested == 0) f().BtnCancel->click();
    };
    EXPECT_FALSE(window->jobs().reconnectAndCheck(false));
}

TEST_F(AvrWindowTest, AvrOnlyDoesNothingWhileClosed) {
    start();
    window->clearConsole();
    f().BtnAVRonly->setEnabled(true);
    f().BtnAVRonly->click();
    EXPECT_TRUE(console().isEmpty());
}

}  // namespace
}  // namespace vorn::finalize::test
