// The finalizer at home on a desktop: a missing adapter explained, the
// simulated board marked, an adapter pulled while connected, and the
// console's menu.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QRegularExpression>

#include "link/ui/console_tools.h"
#include "sim/sim_bus.h"
#include "tests/finalize/window_fixture.h"

namespace vorn::finalize::test {
namespace {

using DesktopFinalizeTest = FinalizeWindowTest;

TEST_F(DesktopFinalizeTest, NoAdapterSaysWhatWasLookedFor) {
    start("adapters=0");
    clickDevice();
    ASSERT_EQ(prompter->messages().size(), 1);
    const QStringList lines = prompter->messages()[0].split(QLatin1Char('\n'));
    EXPECT_EQ(lines[0], "No FTDI cable or Vorn USB extension found!");
    EXPECT_TRUE(prompter->messages()[0].contains("The simulated bus, which holds 0 adapter(s)"))
        << prompter->messages()[0].toStdString();
}

TEST_F(DesktopFinalizeTest, DeviceDialogMarksTheSimulatedBoard) {
    start();
    connectBoard();
    EXPECT_EQ(window->deviceselectbox().windowTitle(), "Select USB Device (simulated)");
}

// The link is cut by the board's own unplug knob a few bytes into the
// command after connecting; the byte count comes from a first run that
// connects the same way.
TEST_F(DesktopFinalizeTest, UnpluggedAdapterClosesTheLinkOnceAndDeviceWorksAgain) {
    start();
    connectBoard();
    const uint64_t connectBytes = sim->bus().adapter(0).bytesCrossed();
    TearDown();

    start("unplug_after=" + std::to_string(connectBytes + 4));
    connectBoard();
    window->clearConsole();
    window->jobs().sendCommandLogged(QStringLiteral("UPD 2=1!"));
    EXPECT_FALSE(link.connected);
    // The lamp's ticks that follow find the link closed and stay quiet.
    for (int i = 0; i < 100; ++i) window->Timer1Timer();
    const QStringList lost = console().filter(QStringLiteral("USB link lost"));
    ASSERT_EQ(lost.size(), 1) << console().join('\n').toStdString();
    EXPECT_TRUE(lost[0].contains("unplugged")) << lost[0].toStdString();
    EXPECT_TRUE(f().BtnRescan->isVisibleTo(window.get()));
    EXPECT_FALSE(f().BtnClose->isVisibleTo(window.get()));
    EXPECT_EQ(f().DeviceView->text(), "(not selected)");

    // Plugged in again, Device connects to it.
    sim->bus().plugIn();
    connectBoard();
}

TEST_F(DesktopFinalizeTest, AdapterPulledWhileIdleIsNoticedByTheTimer) {
    start();
    connectBoard();
    sim->bus().unplug(0);
    for (int i = 0; i < 20; ++i) window->Timer1Timer();
    EXPECT_FALSE(link.connected);
    EXPECT_EQ(console().filter(QStringLiteral("USB link lost")).size(), 1);
}

TEST_F(DesktopFinalizeTest, ConsoleTimestampsCopyClearAndSave) {
    start();
    auto& c = window->consoleComforts();
    c.setTimestamps(true);
    window->logLine(QStringLiteral("stamped"));
    c.setTimestamps(false);
    window->logLine(QStringLiteral("plain"));
    const QStringList lines = console();
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(QRegularExpression(R"(^\d\d:\d\d:\d\d\.\d{3} stamped$)").match(lines[lines.size() - 2]).hasMatch())
        << lines[lines.size() - 2].toStdString();
    EXPECT_EQ(lines.last(), "plain");

    c.copyAction()->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), f().Memo1->toPlainText());

    const QString file = folder.filePath(QStringLiteral("console.log"));
    prompter->answerFile(file);
    c.saveAction()->trigger();
    QFile saved(file);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(saved.readAll()), f().Memo1->toPlainText() + "\n");

    // A folder that is not there: the box says so and nothing is half written.
    EXPECT_FALSE(c.saveTo(folder.filePath(QStringLiteral("missing/console.log"))));
    EXPECT_TRUE(prompter->messages().last().startsWith("Cannot save the console to"));

    c.clearAction()->trigger();
    EXPECT_TRUE(console().isEmpty());
    window->logLine(QStringLiteral("after clear"));
    EXPECT_EQ(console(), QStringList{"after clear"});
}

}  // namespace
}  // namespace vorn::finalize::test
