// Device and Close: the selection dialog, the COM-port detection, the first
// readout and the board that does not answer.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QFile>

#include "tests/finalize/window_fixture.h"

namespace vorn::finalize::test {
namespace {

class ConnectionTest : public FinalizeWindowTest {};

TEST_F(ConnectionTest, DeviceConnectsReadsAndSummarisesTheBoard) {
    start();
    connectBoard();
    const auto* dialog = prompter->lastDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->text, "Select USB Device (simulated)");  // the simulated board says so
    // One adapter: the dialog is still shown, with its only row selected.
    EXPECT_EQ(dialog->rows, QStringList{"Device 0|VORN0001|Vorn USB Extension"});
    EXPECT_EQ(dialog->selectedRow, 0);

    EXPECT_EQ(console(), (QStringList{
                             "Using FTDI Device #0 on COM port #0",
                             "",
                             "RLD",
                             "Vorn5 reloading",
                             "Firmware 3.62 Vorn5 Std",
                             "FPGA 5A2C0017",
                             "# ready",
                             "254=3.62 [Vorn5 organ firmware, Vorn5 Std]",
                             "Found Firmware \"Vorn5 Std\" on Vorn",
                             "3=1 [ 5A2C0017]",
                             "",
                             "",
                             "Firmware Version: Vorn5 Std #3.62",
                             "FPGA Version: #5A2C0017",
                             "Scan Version: MIDI input",
                             "",
                         }));
    EXPECT_EQ(f().DeviceView->text(), "VORN0001 - Vorn USB Extension on COM0");
    EXPECT_EQ(f().EditFTDIdevice->text(), "0");
    EXPECT_EQ(f().EditFTDIcom->text(), "0");
    EXPECT_EQ(f().EditFirmwareVersion->text(), "3.62");
    EXPECT_EQ(f().FPGAversion->text(), "5A2C0017");
    EXPECT_EQ(window->jobs().firmwareText, "Vorn5 Std");
    EXPECT_TRUE(f().BtnRefresh->isEnabled());
    EXPECT_TRUE(f().BtnFPGAprog->isEnabled());
    EXPECT_TRUE(f().BtnFinalize->isEnabled());
    EXPECT_FALSE(f().BtnRescan->isVisibleTo(window.get()));
    EXPECT_FALSE(f().ProdProg->isEnabled());  // never touched by the link state
    // One ready query for the alive test, one at the end of the readout.
    EXPECT_EQ(board().queryCount(253), 2);
    EXPECT_TRUE(prompter->messages().isEmpty());
}

TEST_F(ConnectionTest, ScreenshotOfTheConnectedWindow) {
    start();
    window->show();
    connectBoard();
    for (int i = 0; i <= 50; ++i) window->Timer1Timer();  // half a second later: lamp off
    QApplication::processEvents();
    const QPixmap shot = window->grab();
    EXPECT_EQ(shot.width(), window->width());
    // scripts or a developer set this to refresh the picture in docs/
    const QString path = qEnvironmentVariable("VORN_FINALIZE_SCREENSHOT");
    if (!path.isEmpty()) {
        EXPECT_TRUE(shot.save(path));
    }
}

// The board must answer one of the first three ready queries.
TEST_F(ConnectionTest, BoardAnsweringLateIsNotTakenAsAlive) {
    struct Case {
        int readyAfter;  // unanswered queries first
        bool connects;
        int aliveQueries;
    };
    for (const Case c : {Case{2, true, 3}, Case{3, false, 4}, Case{1000, false, 11}}) {
        SCOPED_TRACE(c.readyAfter);
        start("ready_after=" + std::to_string(c.readyAfter));
        clickDevice();
        EXPECT_EQ(f().BtnClose->isVisibleTo(window.get()), c.connects);
        EXPECT_EQ(link.connected, c.connects);
        if (!c.connects) {
            EXPECT_EQ(board().queryCount(253), c.aliveQueries);
            EXPECT_EQ(console(), (QStringList{
                                     "Using FTDI Device #0 on COM port #0",
                                     "",
                                     "No response from Vorn serial port driver!",
                                     "Vorn Board might be new or empty. Otherwise, ",
                                     "try unplugging USB cable from PC and reconnect.",
                                     "Closed FTDI device. Ready to unplug USB cable from PC.",
                                     "",
                                 }));
            EXPECT_EQ(prompter->sounds(), QStringList{folder.filePath(QStringLiteral("ding.wav"))});
            EXPECT_EQ(f().DeviceView->text(), "(not selected)");
            EXPECT_FALSE(f().BtnRefresh->isEnabled());
        } else {
            EXPECT_EQ(board().queryCount(253) - 1, c.aliveQueries);
        }
        TearDown();
    }
}

TEST_F(ConnectionTest, NoAdapterPlaysTheSoundAndSaysSo) {
    start("adapters=0");
    const QStringList before = console();
    clickDevice();
    EXPECT_EQ(prompter->count(ScriptedPrompter::Shown::Dialog), 0);
    // The usual words first; what was looked for follows them.
    ASSERT_EQ(prompter->messages().size(), 1);
    EXPECT_TRUE(prompter->messages()[0].startsWith("No FTDI cable or Vorn USB extension found!\n\n"));
    EXPECT_EQ(prompter->sounds(), QStringList{folder.filePath(QStringLiteral("ding.wav"))});
    EXPECT_EQ(console(), before + QStringList{"Open FTDI device..."});
    EXPECT_FALSE(link.connected);
}

TEST_F(ConnectionTest, CancelledOrEmptyChoiceLeavesTheWindowAsItWas) {
    for (DialogAnswer answer : {DialogAnswer{.action = DialogAnswer::Cancel},
                                DialogAnswer{.row = -1}}) {
        start();
        const QStringList before = console();
        clickDevice(answer);
        EXPECT_FALSE(link.connected);
        EXPECT_EQ(window->jobs().ftdiDeviceIndex, -1);
        EXPECT_EQ(console(), before + QStringList{"Open FTDI device..."});
        EXPECT_TRUE(prompter->messages().isEmpty());
        EXPECT_TRUE(f().BtnRescan->isVisibleTo(window.get()));
        TearDown();
    }
}

TEST_F(ConnectionTest, AdapterThatCannotBeOpenedKeepsTheChosenRowOnly) {
    start("adapters=2,refuse_open=1");
    const QStringList before = console();
    clickDevice({.row = 1});
    EXPECT_FALSE(link.connected);
    EXPECT_EQ(window->jobs().ftdiDeviceIndex, 1);
    EXPECT_EQ(f().EditFTDIdevice->text(), "-1");
    EXPECT_EQ(console(), before + QStringList{"Open FTDI device..."});
    EXPECT_TRUE(prompter->messages().isEmpty());
}

TEST_F(ConnectionTest, SecondAdapterChosenByDoubleClick) {
    start("adapters=2");
    clickDevice({.action = DialogAnswer::DoubleClick, .row = 1});
    ASSERT_TRUE(link.connected);
    EXPECT_EQ(window->jobs().ftdiDeviceIndex, 1);
    EXPECT_EQ(f().DeviceView->text(), "VORN0002 - Vorn USB Extension on COM0");
    EXPECT_EQ(board(1).queryCount(254), 1);
    EXPECT_EQ(board(0).queryCount(254), 0);
}

TEST_F(ConnectionTest, CloseThenDeviceListsAgainAndKeepsTheOldNumbersMeanwhile) {
    start("adapters=2");
    clickDevice({.row = 1});
    f().BtnClose->click();
    EXPECT_FALSE(link.connected);
    EXPECT_EQ(console().mid(console().size() - 2),
              (QStringList{"Closed FTDI device. Ready to unplug USB cable from PC.", ""}));
    EXPECT_EQ(f().DeviceView->text(), "(not selected)");
    EXPECT_TRUE(f().BtnRescan->isVisibleTo(window.get()));
    EXPECT_FALSE(f().BtnFinalize->isEnabled());

    clickDevice({.before = [this](QDialog&) {
        // While the dialog is open the old choice still shows.
        EXPECT_EQ(f().EditFTDIdevice->text(), "1");
    }});
    EXPECT_EQ(prompter->count(ScriptedPrompter::Shown::Dialog), 2);
    EXPECT_TRUE(link.connected);
    EXPECT_EQ(f().EditFTDIdevice->text(), "0");
}

// The window stays responsive while a job waits; a second job is not
// started on top of it.
TEST_F(ConnectionTest, SecondJobIsRefusedWhileOneWaits) {
    start();
    bool clicked = false;
    onPump = [&] {
        if (!clicked && window->jobRunning() && board().queryCount(254) == 1) {
            clicked = true;
            f().BtnRescan->click();
            f().BtnRefresh->click();
        }
    };
    connectBoard();
    EXPECT_TRUE(clicked);
    EXPECT_EQ(prompter->count(ScriptedPrompter::Shown::Dialog), 1);
    EXPECT_EQ(console().count(QStringLiteral(
                  "##### Warning: Another process is running; wait for it to end or press Cancel")),
              1);  // "Reset Vorn" is still disabled then: only Device was refused
    EXPECT_FALSE(window->jobRunning());
    onPump = nullptr;
    f().BtnRefresh->click();  // and after the job, the next one runs
    EXPECT_EQ(board().queryCount(254), 2);
}

// COM ports are files here; opening the adapter is simulated by another
// holder locking the file, as the serial driver does with the real port.
class ComPortTest : public ConnectionTest {
protected:
    void makePorts(int n) {
        for (int i = 0; i < n; ++i) {
            QFile port(folder.filePath(QStringLiteral("tty%1").arg(i)));
            ASSERT_TRUE(port.open(QIODevice::WriteOnly));
        }
    }
    void lockPort(int n) {
        const QByteArray path = folder.filePath(QStringLiteral("tty%1").arg(n)).toLocal8Bit();
        lockFd = ::open(path.constData(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(lockFd, 0);
        ASSERT_EQ(::flock(lockFd, LOCK_EX | LOCK_NB), 0);
    }
    void unlockPort() {
        if (lockFd >= 0) ::close(lockFd);
        lockFd = -1;
    }
    void TearDown() override {
        unlockPort();
        ConnectionTest::TearDown();
    }
    int lockFd = -1;
};

TEST_F(ComPortTest, PortThatChangesWhenTheAdapterOpensIsTheAdaptersPort) {
    start();
    makePorts(4);
    // The port turns busy between the look before listing and the one after
    // opening, as the chip's own port does.
    clickDevice({.before = [this](QDialog&) { lockPort(2); }});
    ASSERT_TRUE(link.connected);
    EXPECT_EQ(window->jobs().ftdiComPort, 2);
    EXPECT_EQ(console().first(), "Using FTDI Device #0 on COM port #2");
    EXPECT_EQ(f().DeviceView->text(), "VORN0001 - Vorn USB Extension on COM2");
    EXPECT_EQ(f().EditFTDIcom->text(), "2");

    // Reopened with no port changing: the number found before stays.
    f().BtnClose->click();
    clickDevice();
    ASSERT_TRUE(link.connected);
    EXPECT_EQ(window->jobs().ftdiComPort, 2);
    EXPECT_EQ(f().DeviceView->text(), "VORN0001 - Vorn USB Extension on COM2");
}

TEST_F(ComPortTest, FirstChangedPortWins) {
    start();
    makePorts(6);
    lockPort(1);  // busy before and after: no change
    const int held = lockFd;
    lockFd = -1;
    clickDevice({.before = [this](QDialog&) {
        QFile::remove(folder.filePath(QStringLiteral("tty4")));  // gone: changes too
        lockPort(3);
    }});
    ::close(held);
    EXPECT_EQ(window->jobs().ftdiComPort, 3);
}

TEST_F(ConnectionTest, UnreadableReplyEndsWithABoxAndTheWindowGoesOn) {
    start("reply.254=254=abc [x\\, y]");
    clickDevice();
    ASSERT_EQ(prompter->messages().size(), 1);
    EXPECT_TRUE(prompter->messages().first().contains("abc")) << prompter->messages().first().toStdString();
    EXPECT_EQ(prompter->shown().back().icon, ui::Prompter::Icon::Error);
    // The link is open and the window shows it so.
    EXPECT_TRUE(link.connected);
    EXPECT_TRUE(f().BtnClose->isVisibleTo(window.get()));
    EXPECT_TRUE(f().BtnRefresh->isEnabled());
    EXPECT_EQ(f().EditFirmwareVersion->text(), "0");
    // The console shows where it stopped.
    EXPECT_EQ(console().last(), "254=abc [x, y]");

    f().BtnClose->click();
    EXPECT_FALSE(link.connected);
    f().BtnCancel->click();
    EXPECT_EQ(console().last(), cancelledLine);
}

}  // namespace
}  // namespace vorn::finalize::test
