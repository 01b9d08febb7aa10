// avrdude's command lines as argument lists, and starting a program from one.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <csignal>

#include "finalize/avrdude_commands.h"
#include "finalize/avrdude_runner.h"
#include "link/vorn_com.h"

namespace vorn::finalize::test {
namespace {

class AvrdudeCommands : public ::testing::Test {
protected:
    const std::string ttyUsb = "/dev/ttyUSB%d";
};

TEST_F(AvrdudeCommands, TheFourRuns) {
    EXPECT_EQ(bootLoaderArguments(ttyUsb, 3, "/opt/vorn fw/Vorn5.hex", "/opt/vorn fw/Vorn5.eep"),
              (QStringList{"-C", "avrdude.conf", "-pm644p", "-cstk500v1", "-P", "/dev/ttyUSB3",
                           "-b57600", "-U", "flash:w:/opt/vorn fw/Vorn5.hex:i", "-U",
                           "eeprom:w:/opt/vorn fw/Vorn5.eep:i", "-e"}));
    EXPECT_EQ(ispProbeArguments(ttyUsb, "5"),
              (QStringList{"-C", "avrdude.conf", "-pm644p", "-cstk500v2", "-B100", "-P",
                           "/dev/ttyUSB5", "-n", "-q", "-l", "avrdude.log"}));
    // Several boards probed in one folder at once: each its own log, and a
    // serial text never makes a path.
    EXPECT_EQ(ispProbeArguments(ttyUsb, "5", "avrdude.conf", probeLogNameFor("VORN0002")).last(),
              "avrdude-VORN0002.log");
    EXPECT_EQ(probeLogNameFor("../x y\u00e9;"), "avrdude-___x_y__.log");
    EXPECT_EQ(ispFuseArguments(ttyUsb, "5"),
              (QStringList{"-C", "avrdude.conf", "-pm644p", "-cstk500v2", "-B100", "-P",
                           "/dev/ttyUSB5", "-V", "-q", "-U", "lfuse:w:0xf7:m", "-U",
                           "hfuse:w:0xd2:m", "-U", "efuse:w:0xfc:m"}));
    EXPECT_EQ(ispFlashArguments(ttyUsb, "5", "Vornmk3_std_b.hex", "Vornmk3_std_b.eep"),
              (QStringList{"-C", "avrdude.conf", "-pm644p", "-cstk500v2", "-B2", "-P",
                           "/dev/ttyUSB5", "-U", "flash:w:Vornmk3_std_b.hex:i", "-U",
                           "eeprom:w:Vornmk3_std_b.eep:i", "-U", "lock:w:0xef:m"}));
}

TEST_F(AvrdudeCommands, ThePortTextTakesThePlaceOfTheNumberAsTyped) {
    struct Case {
        const char* pattern;
        const char* text;
        const char* device;
    };
    const Case cases[] = {
        {"/dev/ttyUSB%d", "5", "/dev/ttyUSB5"},
        {"/dev/ttyUSB%d", "-1", "/dev/ttyUSB-1"},
        {"/dev/ttyUSB%d", "", "/dev/ttyUSB"},
        {"/dev/ttyUSB%d", "5 -U lock:w:0x00:m", "/dev/ttyUSB5 -U lock:w:0x00:m"},
        {"/tmp/com ports/port%d.tty", "12", "/tmp/com ports/port12.tty"},
        {"/tmp/a1/tty%d", "7", "/tmp/a1/tty7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(comPortDevice(c.pattern, c.text), c.device);
    }
    EXPECT_EQ(bootLoaderArguments("/tmp/com/tty%d", -1, "a.hex", "a.eep")[5], "/tmp/com/tty-1");
}

TEST_F(AvrdudeCommands, TheEepromImageLiesBesideTheFlashImage) {
    EXPECT_EQ(eepromPathFor("Vornmk3_std_b.hex"), "Vornmk3_std_b.eep");
    EXPECT_EQ(eepromPathFor("/a.b/vorn fw.HEX"), "/a.b/vorn fw.eep");
    EXPECT_EQ(eepromPathFor("/a.b/firmware"), "/a.b/firmware.eep");
    EXPECT_EQ(eepromPathFor("------------------------------"), "------------------------------.eep");
}

// A program started from an argument list gets every argument whole, runs in
// the folder asked for, and tells how it ended.
TEST(RunTool, ArgumentsStayWholeAndTheFolderIsTheOneAsked) {
    QTemporaryDir dir(QDir::tempPath() + "/vorn run tool XXXXXX");
    ASSERT_TRUE(dir.isValid());
    const QString odd = R"(a b"c;$(touch pwned) `touch pwned2` -U x)";
    const QString script = dir.filePath("show args");
    {
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\npwd\nfor a in \"$@\"; do echo \"[$a]\"; done\nexit 3\n");
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    int slices = 0;
    ToolRunOptions o;
    o.workingFolder = dir.path() + "/";
    o.slice = [&] { ++slices; };
    const ToolRun run = runTool(script, {odd, ""}, o);
    EXPECT_EQ(run.outcome.kind, ToolOutcome::Exited);
    EXPECT_EQ(run.outcome.exitCode, 3);
    EXPECT_EQ(QString::fromLocal8Bit(run.output),
              dir.path() + "\n[" + odd + "]\n[]\n");
    EXPECT_FALSE(QFile::exists(dir.filePath("pwned")));
    EXPECT_FALSE(QFile::exists(dir.filePath("pwned2")));

    // The working folder left empty: the program's own.
    EXPECT_EQ(toolWorkingFolder(script, {}), dir.path());
    EXPECT_EQ(toolWorkingFolder(script, "C:\\vorn\\"), "C:\\vorn");
}

TEST(RunTool, AProgramThatCannotStartOrOverrunsItsLimit) {
    const ToolRun none = runTool("/nonexistent/avrdude", {});
    EXPECT_EQ(none.outcome.kind, ToolOutcome::NotStarted);
    EXPECT_FALSE(none.outcome.why.empty());

    ToolRunOptions o;
    o.limitMs = 200;
    int slices = 0;
    o.slice = [&] { ++slices; };
    const ToolRun slow = runTool("/bin/sleep", {"30"}, o);
    EXPECT_EQ(slow.outcome.kind, ToolOutcome::TimedOut);
    EXPECT_GE(slices, 2);
    EXPECT_LE(slices, 10);

    ToolRunOptions s;
    s.stop = [] { return true; };
    EXPECT_EQ(runTool("/bin/sleep", {"30"}, s).outcome.kind, ToolOutcome::Stopped);
}

QString script(const QTemporaryDir& dir, const char* name, const QByteArray& body) {
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return {};
    f.write("#!/bin/sh\n" + body);
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// A stopped program is asked to end; one that ignores that (a hung avrdude)
// is killed after the grace time, so a stop never waits for ever.
TEST(RunTool, AStopEndsEvenAProgramThatIgnoresTheRequest) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString marker = dir.filePath("deaf");
    const QString deaf =
        script(dir, "deaf",
               "trap '' TERM INT\necho $$ > '" + marker.toLocal8Bit() + "'\nexec sleep 600\n");
    ToolRunOptions o;
    o.stopGraceMs = 200;
    // Asked only once the program ignores the request, so the kill is what
    // ends it.
    o.stop = [&] { return QFile::exists(marker) && QFile(marker).size() > 0; };
    const auto started = std::chrono::steady_clock::now();
    const ToolRun run = runTool(deaf, {}, o);
    EXPECT_EQ(run.outcome.kind, ToolOutcome::Stopped);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));
    QFile pidFile(marker);
    ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
    const pid_t pid = pid_t(pidFile.readAll().trimmed().toInt());
    ASSERT_GT(pid, 0);
    EXPECT_NE(::kill(pid, 0), 0) << "the program still runs";
}

// Ctrl-C on a terminal reaches avrdude and us at once: a program ended by a
// signal while a stop was asked for was stopped, not crashed.
TEST(RunTool, AProgramEndedBySignalWhileAStopIsAskedForCountsAsStopped) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString dies = script(dir, "dies", "echo interrupted\nkill -INT $$\nkill -KILL $$\n");
    for (const bool asked : {true, false}) {
        SCOPED_TRACE(asked);
        bool interrupted = false;
        ToolRunOptions o;
        // The interrupt is known once the program said so.
        o.output = [&](const QByteArray& chunk) {
            interrupted = interrupted || chunk.contains("interrupted");
        };
        o.stop = [&] { return asked && interrupted; };
        EXPECT_EQ(runTool(dies, {}, o).outcome.kind,
                  asked ? ToolOutcome::Stopped : ToolOutcome::Crashed);
    }
}

}  // namespace
}  // namespace vorn::finalize::test
