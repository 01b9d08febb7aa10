// The station on four simulated boards at once: each slot ends with its own
// verdict and record whatever the others meet, the window keeps answering
// meanwhile, ports are never shared, and adapters come and go.
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "tests/finalize/avr_files.h"
#include "tests/finalize/station_fixture.h"
#include "ui_station_window.h"

namespace vorn::finalize::test {
namespace {

// One board silent, one pulled mid-job, one cancelled, one passing: Finalize
// on all four with one press.
TEST_F(StationTest, FourBoardsEachEndWithTheirOwnVerdictAndRecord) {
    start(4, "silent@0=1,unplug_after@1=100");
    ASSERT_EQ(station->slotCount(), 4);
    station->show();
    tickAll();
    // Slot 3 is cancelled while its Finalize waits for the board: at a wait
    // of any worker once its console says the job began (slot 3's own next
    // wait comes after the line, so the press always lands inside the job).
    bool pressed = false;
    onPump = [&] {
        if (!pressed && slot(2).consoleText().contains(QStringLiteral("Finalizing..."))) {
            pressed = true;
            slot(2).cancelButton().click();
        }
    };
    // The window's own timer: the longest it went without a tick while the
    // four jobs ran.
    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    held = 1;  // the silent board
    auto watch = [&] {
        longestGap = std::max(longestGap, sinceTick.restart());
        if (!slot(1).running() && !slot(2).running() && !slot(3).running()) letGo = true;
        // Pressed: the workers need not stop for the hook any more.
        if (pressed && onPump) onPump = nullptr;
    };
    station->form().BtnFinalize->click();
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(slot(i).running()) << "slot " << i + 1;
    sinceTick.start();
    ASSERT_TRUE(settleAll(watch));
    EXPECT_TRUE(pressed);
    // Seconds, not a frame: a loaded machine under the thread sanitizer may
    // hold the thread back a while; a window that waits on a board would
    // hang until the settle deadline.
    EXPECT_LT(longestGap, 2000) << "the window went this many ms without its timer";

    EXPECT_TRUE(slot(0).verdictText().startsWith(QStringLiteral("failed")))
        << slot(0).verdictText().toStdString();
    EXPECT_TRUE(slot(1).verdictText().startsWith(QStringLiteral("link lost")))
        << slot(1).verdictText().toStdString() << "\n"
        << slot(1).consoleText().toStdString();
    EXPECT_TRUE(slot(2).verdictText().startsWith(QStringLiteral("cancelled")))
        << slot(2).verdictText().toStdString();
    EXPECT_EQ(slot(3).verdictText(), QStringLiteral("passed"))
        << slot(3).consoleText().toStdString();

    const QMap<QString, QJsonObject> records = recordsBySerial();
    ASSERT_EQ(records.size(), 4);
    const std::pair<const char*, const char*> expected[] = {{"VORN0001", "failed"},
                                                            {"VORN0002", "link lost"},
                                                            {"VORN0003", "cancelled"},
                                                            {"VORN0004", "passed"}};
    for (const auto& [serial, verdict] : expected) {
        const QJsonObject r = records.value(QLatin1String(serial));
        EXPECT_EQ(r.value(QLatin1String("verdict")).toString(), QLatin1String(verdict)) << serial;
        EXPECT_EQ(r.value(QLatin1String("job")).toString(), QStringLiteral("finalize")) << serial;
    }
    // The slots' consoles are their own; the combined log names each line's slot.
    EXPECT_FALSE(slot(3).consoleText().contains(QStringLiteral("cancelled by user")));
    const QString combined = station->form().CombinedLog->toPlainText();
    for (const char* serial : {"[VORN0001] ", "[VORN0002] ", "[VORN0003] ", "[VORN0004] "})
        EXPECT_TRUE(combined.contains(QLatin1String(serial))) << serial;
    // The pulled adapter's slot is greyed out once the station looks again.
    station->rescan();
    EXPECT_FALSE(slot(1).present());
    EXPECT_FALSE(slot(1).tick().isEnabled());
    EXPECT_TRUE(slot(0).present());

    // scripts/screenshots.sh sets this to refresh the picture in docs/
    const QString shot = qEnvironmentVariable("VORN_STATION_SCREENSHOT");
    if (!shot.isEmpty()) {
        for (int t = 0; t < 10; ++t)  // the lamps go out
            for (int i = 0; i < 4; ++i) slot(i).tickTimer();
        QCoreApplication::processEvents();
        EXPECT_TRUE(station->grab().save(shot));
    }
}

// Two silent boards, both held at their first wait until both are inside
// their Finalize: Cancel all reaches both.
TEST_F(StationTest, CancelAllStopsEveryRunningSlot) {
    start(2, "silent=1");
    tickAll();
    held = 3;
    station->form().BtnFinalize->click();
    ASSERT_TRUE(settleAll([&] {
        if (!letGo && slot(0).consoleText().contains(QStringLiteral("Finalizing...")) &&
            slot(1).consoleText().contains(QStringLiteral("Finalizing..."))) {
            station->form().BtnCancelAll->click();
            letGo = true;
        }
    }));
    ASSERT_TRUE(letGo);
    EXPECT_TRUE(slot(0).verdictText().startsWith(QStringLiteral("cancelled")))
        << slot(0).verdictText().toStdString();
    EXPECT_TRUE(slot(1).verdictText().startsWith(QStringLiteral("cancelled")))
        << slot(1).verdictText().toStdString();
}

// A board pulled while the job reads its versions: the job stops there, its
// record says the link was lost at the readout, and so does its slot.
TEST_F(StationTest, AJobThatStoppedIsNeverShownPassed) {
    start(1, "unplug_after=30");
    tickAll();
    station->form().BtnFinalize->click();
    ASSERT_TRUE(settleAll());
    EXPECT_TRUE(
        slot(0).consoleText().contains(QStringLiteral("Finalize stopped at the version readout")));
    EXPECT_TRUE(
        slot(0).verdictText().startsWith(QStringLiteral("link lost at readout")))
        << slot(0).verdictText().toStdString();
}

// A core file that cannot be read, chosen once for two boards: each board's
// box names its slot, each slot fails with its record.
TEST_F(StationTest, EachSlotsBoxNamesItsSlot) {
    start(2);
    tickAll();
    prompter->answerFile(folder.filePath(QStringLiteral("missing.dat")));
    station->form().ButtonUpStream->click();
    ASSERT_TRUE(settleAll());
    QStringList boxes = prompter->messages();
    ASSERT_EQ(boxes.size(), 2) << boxes.join(QLatin1Char('|')).toStdString();
    boxes.sort();
    EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("slot 1 (VORN0001):\n")))
        << boxes[0].toStdString();
    EXPECT_TRUE(boxes[1].startsWith(QStringLiteral("slot 2 (VORN0002):\n")))
        << boxes[1].toStdString();
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(slot(i).verdictText().startsWith(QStringLiteral("failed")))
            << slot(i).verdictText().toStdString();
    EXPECT_EQ(recordsBySerial().size(), 2);
}

// A production run on two boards: each board's avrdude is given its own
// slot's ISP programmer port, and each question names its slot. The
// stand-in avrdude notes its arguments and finds no programmer.
TEST_F(StationTest, ProductionRunGivesEachAvrdudeItsSlotsPort) {
    start(2);
    const QString dir = folder.path();
    writeProductionFiles(dir);
    writeFirmware(dir, QStringLiteral("Vornmk3_std_b.hex"), makeFirmware(64, 8, 2));
    copyAvrdudeConf(dir);
    {
        QFile f(QDir(dir).filePath(QStringLiteral("avrdude")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\necho \"$*\" >> runs.txt\nexit 1\n");
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    tickAll();
    slot(0).ispPortEdit().setText(QStringLiteral("5"));
    slot(1).ispPortEdit().setText(QStringLiteral("6"));
    station->form().ProdProg->click();
    ASSERT_TRUE(settleAll());
    QFile runs(QDir(dir).filePath(QStringLiteral("runs.txt")));
    ASSERT_TRUE(runs.open(QIODevice::ReadOnly));
    const QString text = QString::fromLocal8Bit(runs.readAll());
    EXPECT_TRUE(text.contains(QDir(dir).filePath(QStringLiteral("tty5")))) << text.toStdString();
    EXPECT_TRUE(text.contains(QDir(dir).filePath(QStringLiteral("tty6")))) << text.toStdString();
    QStringList boxes =
        prompter->messages().filter(QStringLiteral("Connect ISP programming cable"));
    boxes.sort();
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("slot 1 (VORN0001):\n")));
    EXPECT_TRUE(boxes[1].startsWith(QStringLiteral("slot 2 (VORN0002):\n")));
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(slot(i).verdictText().startsWith(QStringLiteral("failed")))
            << slot(i).verdictText().toStdString();
    EXPECT_EQ(recordsBySerial().size(), 2);
}

// The AVR update by boot loader on two boards: the HEX file is chosen once,
// and each board's avrdude is given its own slot's boot-loader port; a slot
// without one starts nothing.
TEST_F(StationTest, BootLoaderUpdateGivesEachAvrdudeItsSlotsPort) {
    start(2);
    const QString dir = folder.path();
    writeFirmware(dir, QStringLiteral("vorn_new.hex"), makeFirmware(64, 8, 3));
    copyAvrdudeConf(dir);
    {
        QFile f(QDir(dir).filePath(QStringLiteral("avrdude")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\necho \"$*\" >> runs.txt\nexit 1\n");
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    tickAll();
    slot(0).bootPortEdit().setText(QStringLiteral("7"));
    station->form().UpdateAVR->click();
    EXPECT_FALSE(slot(0).running());
    ASSERT_EQ(prompter->messages().size(), 1);
    EXPECT_TRUE(prompter->messages().front().contains(
        QStringLiteral("slot 2 (VORN0002) has no boot-loader port")));

    slot(1).bootPortEdit().setText(QStringLiteral("8"));
    prompter->answerFile(QDir(dir).filePath(QStringLiteral("vorn_new.hex")));
    station->form().UpdateAVR->click();
    ASSERT_TRUE(settleAll());
    EXPECT_EQ(prompter->count(ui::ScriptedPrompter::Shown::OpenFile), 1);
    QFile runs(QDir(dir).filePath(QStringLiteral("runs.txt")));
    ASSERT_TRUE(runs.open(QIODevice::ReadOnly));
    const QStringList lines =
        QString::fromLocal8Bit(runs.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines.filter(QDir(dir).filePath(QStringLiteral("tty7"))).size(), 1)
        << lines.join('|').toStdString();
    EXPECT_EQ(lines.filter(QDir(dir).filePath(QStringLiteral("tty8"))).size(), 1)
        << lines.join('|').toStdString();
    for (int i = 0; i < 2; ++i) EXPECT_FALSE(slot(i).verdictText() == QStringLiteral("passed"));
}

// Two slots given one programmer port: nothing starts, and the box names
// both slots and the port.
TEST_F(StationTest, APortSharedByTwoSlotsStartsNothing) {
    start(3);
    tickAll();
    slot(0).ispPortEdit().setText(QStringLiteral("5"));
    slot(1).ispPortEdit().setText(QStringLiteral("6"));
    slot(2).ispPortEdit().setText(QStringLiteral("7"));
    slot(2).bootPortEdit().setText(QStringLiteral("5"));
    station->form().BtnFinalize->click();
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(slot(i).running());
    ASSERT_EQ(prompter->messages().size(), 1);
    const QString box = prompter->messages().front();
    EXPECT_TRUE(box.contains(QStringLiteral("slot 1 (VORN0001) as its ISP port")))
        << box.toStdString();
    EXPECT_TRUE(box.contains(QStringLiteral("slot 3 (VORN0003) as its boot-loader port")))
        << box.toStdString();
    EXPECT_TRUE(slot(0).verdictText().isEmpty());
}

TEST(StationPorts, Conflicts) {
    const std::string pattern = "/nonexistent/tty%d";
    struct Case {
        const char* name;
        std::vector<SlotPortUse> uses;
        bool needIsp;
        const char* says;  // "" : no conflict
        bool needBootLoader = false;
    };
    const Case cases[] = {
        {"own ports", {{"a", {"1", "2"}}, {"b", {"3", "4"}}}, true, ""},
        {"none given, none needed", {{"a", {"", ""}}, {"b", {"", ""}}}, false, ""},
        {"ISP needed", {{"a", {"1", ""}}, {"b", {"", ""}}}, true, "b has no ISP programmer port"},
        {"boot loader needed",
         {{"a", {"", "2"}}, {"b", {"", ""}}},
         false,
         "b has no boot-loader port",
         true},
        {"same ISP port",
         {{"a", {"1", ""}}, {"b", {"1", ""}}},
         false,
         "COM 1 (/nonexistent/tty1) is given to a as its ISP port and to b as its ISP port"},
        {"one's ISP the other's boot loader",
         {{"a", {"1", "2"}}, {"b", {"3", "1"}}},
         false,
         "is given to a as its ISP port and to b as its boot-loader port"},
        {"both of one slot",
         {{"a", {"4", "4"}}},
         false,
         "is given to a as its ISP port and to a as"},
        {"no number", {{"a", {"1;rm", ""}}}, false, "is no COM port number"},
    };
    for (const Case& c : cases) {
        const QString got = portConflicts(c.uses, pattern, c.needIsp, c.needBootLoader);
        if (*c.says == 0)
            EXPECT_TRUE(got.isEmpty()) << c.name << ": " << got.toStdString();
        else
            EXPECT_TRUE(got.contains(QLatin1String(c.says))) << c.name << ": " << got.toStdString();
    }
}

// Ports are remembered by the adapter's serial text, not by the slot's place.
TEST_F(StationTest, PortsAreRememberedPerAdapter) {
    rememberPorts(QStringLiteral("VORN0002"), {QStringLiteral("9"), QStringLiteral("3")});
    start(2);
    EXPECT_EQ(slot(1).ispPortEdit().text(), QStringLiteral("9"));
    EXPECT_EQ(slot(1).bootPortEdit().text(), QStringLiteral("3"));
    EXPECT_TRUE(slot(0).ispPortEdit().text().isEmpty());
}

// An adapter plugged in while the station is open gets a slot; one pulled
// is greyed out and runs nothing; back again, its slot is usable.
TEST_F(StationTest, AdaptersPluggedAndPulledAddAndGreyOutSlots) {
    start(2);
    sim->bus().plugIn();
    station->rescan();
    ASSERT_EQ(station->slotCount(), 3);
    EXPECT_EQ(slot(2).serial(), QStringLiteral("VORN0003"));
    EXPECT_GT(station->form().Consoles->count(), 3);

    // Slot 1 has a board read and its link open when its adapter is pulled:
    // the link is closed, the verdict stays.
    slot(0).tick().setChecked(true);
    station->form().BtnRefresh->click();
    ASSERT_TRUE(settleAll());
    ASSERT_EQ(slot(0).verdictText(), QStringLiteral("passed"));
    ASSERT_TRUE(slot(0).link().connected);
    sim->bus().unplug(0);
    slot(0).tickTimer();
    ASSERT_TRUE(settleAll());
    EXPECT_FALSE(slot(0).link().connected);
    EXPECT_EQ(slot(0).verdictText(), QStringLiteral("passed"));
    station->rescan();
    EXPECT_FALSE(slot(0).present());
    tickAll();
    station->form().BtnRefresh->click();
    EXPECT_FALSE(slot(0).running());
    EXPECT_TRUE(slot(1).running());
    ASSERT_TRUE(settleAll());
    EXPECT_EQ(slot(1).verdictText(), QStringLiteral("passed"));
}

}  // namespace
}  // namespace vorn::finalize::test
