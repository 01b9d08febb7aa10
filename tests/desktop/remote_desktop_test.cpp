// The tester at home on a desktop: a missing adapter explained, an adapter
// pulled while connected, the command line's history and the console's menu.
#include <QAction>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QtTest/QTest>

#include "link/ui/console_tools.h"
#include "sim/sim_bus.h"
#include "tests/remote/window_fixture.h"

namespace vorn::remote::test {
namespace {

using DesktopRemoteTest = RemoteWindowTest;

// With no adapter on the simulated bus, Connect shows exactly one message whose first line names
// the hardware it looked for and whose text reports the bus's adapter count.
TEST_F(DesktopRemoteTest, NoAdapterSaysWhatWasLookedFor) {
    start("adapters=0");
    clickConnect();
    ASSERT_EQ(prompter.messages().size(), 1);
    const QString text = prompter.messages()[0];
    EXPECT_TRUE(text.startsWith("No response from FTDI cable or Vorn USB extension!\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("The simulated bus, which holds 0 adapter(s)")) << text.toStdString();
}

TEST_F(DesktopRemoteTest, UnpluggedAdapterClosesTheLinkOnceWithoutABurstOfErrors) {
    start({}, true);
    connectAndSettle();
    // Bytes the connect exchange alone moves; the second run unplugs 3 bytes past that, so the cut
    // lands inside the 254? command sent after connecting.
    const uint64_t connectBytes = sim->bus().adapter(0).bytesCrossed();
    TearDown();
    QFile::remove(folder.filePath(QStringLiteral("vorn5_organ.csv")));

    start("unplug_after=" + std::to_string(connectBytes + 3), true);
    connectAndSettle();
    window->Timer1->start();
    f().Edit1->setText(QStringLiteral("254?"));
    f().BtnSendCmd->click();
    // Many 25 ms polls later: one line about it, the link closed, the lamp off.
    for (int i = 0; i < 200; ++i) window->Timer1Timer();
    const QStringList lost = console().filter(QStringLiteral("USB link lost"));
    ASSERT_EQ(lost.size(), 1) << console().join('\n').toStdString();
    EXPECT_FALSE(link.connected);
    EXPECT_NE(lampColor(), lime);
    // The poll timer stops with the link, so its later ticks cannot report the loss again; the
    // loss reaches the console only, never a message box.
    EXPECT_FALSE(window->Timer1->isActive());
    EXPECT_TRUE(prompter.messages().isEmpty());

    // After plugging back in, a fresh Connect must succeed on the same window without restarting
    // it.
    sim->bus().plugIn();
    f().Memo1->clear();
    clickConnect();
    EXPECT_TRUE(link.connected) << console().join('\n').toStdString();
    EXPECT_EQ(lampColor(), lime);
}

TEST_F(DesktopRemoteTest, CommandLineHistoryWalksUpAndDown) {
    start();
    auto* edit = f().Edit1;
    for (const char* cmd : {"254?", "3?", "3?", "", "65=2"}) {
        edit->setText(QString::fromLatin1(cmd));
        f().BtnSendCmd->click();
    }
    // Sending while closed does nothing, history included.
    EXPECT_TRUE(window->commandHistory().entries().isEmpty());

    auto& h = window->commandHistory();
    // Five adds keep three entries: the second 3? and the empty line are dropped.
    for (const char* cmd : {"254?", "3?", "3?", "", "65=2"}) h.add(QString::fromLatin1(cmd));
    EXPECT_EQ(h.entries(), (QStringList{"254?", "3?", "65=2"}));
    // Unsent text typed before walking the history; Up starts from the newest entry, and Down past
    // the newest gives this draft back.
    edit->setText(QStringLiteral("draft"));
    QTest::keyClick(edit, Qt::Key_Up);
    EXPECT_EQ(edit->text(), "65=2");
    QTest::keyClick(edit, Qt::Key_Up);
    QTest::keyClick(edit, Qt::Key_Up);
    QTest::keyClick(edit, Qt::Key_Up);  // stays at the oldest
    EXPECT_EQ(edit->text(), "254?");
    QTest::keyClick(edit, Qt::Key_Down);
    EXPECT_EQ(edit->text(), "3?");
    // The first Down goes to 65=2, the second steps past the newest entry and restores the draft.
    QTest::keyClick(edit, Qt::Key_Down);
    QTest::keyClick(edit, Qt::Key_Down);
    EXPECT_EQ(edit->text(), "draft");
}

// Unlike the closed-link case above, a send on a connected link is recorded in the history.
TEST_F(DesktopRemoteTest, SentCommandsEnterTheHistory) {
    start({}, true);
    connectAndSettle();
    f().Edit1->setText(QStringLiteral("254?"));
    f().BtnSendCmd->click();
    EXPECT_EQ(window->commandHistory().entries(), QStringList{"254?"});
}

TEST_F(DesktopRemoteTest, ConsoleTimestampsClearAndSave) {
    start();
    auto& c = window->consoleComforts();
    c.setTimestamps(true);
    window->logLine(QStringLiteral("stamped"));
    // The stamp is hours, minutes, seconds and milliseconds, then a space, then the text.
    EXPECT_TRUE(QRegularExpression(R"(^\d\d:\d\d:\d\d\.\d{3} stamped$)").match(console().last()).hasMatch())
        << console().last().toStdString();
    const QString file = folder.filePath(QStringLiteral("console.txt"));
    prompter.answerFile(file);
    c.saveAction()->trigger();
    QFile saved(file);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // The saved file holds the console text plus one closing newline.
    EXPECT_EQ(QString::fromUtf8(saved.readAll()), f().Memo1->toPlainText() + "\n");
    c.clearAction()->trigger();
    EXPECT_TRUE(console().isEmpty());
}

}  // namespace
}  // namespace vorn::remote::test
