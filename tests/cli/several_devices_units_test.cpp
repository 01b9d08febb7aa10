// The parts of a several-board run that need no process: each board's own
// command line, the order of exit statuses, the lines shown to the operator,
// and the locks between runs.

#include <gtest/gtest.h>

#include <pty.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/device_lock.h"
#include "cli/several_devices.h"
#include "sim/sim_knobs.h"

namespace vorn::cli {
namespace {

// Every ordered pair of the 11 statuses is tried in both argument orders (55 pairs, 110 checks),
// so worseExit must pick the later status of the list whichever argument it comes in; this makes
// the list a total order from best to worst.
TEST(SeveralDevicesUnits, ExitStatusesFromBestToWorst) {
    // Each is worse than every one before it, whichever comes first.
    const std::vector<int> order = {ExitOk,          ExitDiffers, ExitTimeout,   ExitBoard,
                                    ExitProgramming, ExitDevice,  ExitNoAdapter, ExitFile,
                                    ExitUsage,       ExitFailed,  ExitCancelled};
    for (size_t i = 0; i < order.size(); ++i)
        for (size_t j = i + 1; j < order.size(); ++j) {
            EXPECT_EQ(worseExit(order[i], order[j]), order[j]) << order[i] << " then " << order[j];
            EXPECT_EQ(worseExit(order[j], order[i]), order[j]) << order[j] << " then " << order[i];
        }
}

// Each case pairs an input with the exact text shownLine must give: printable text, tabs and
// well-formed UTF-8 pass through, while C0 controls, CR, DEL, C1 controls (raw or UTF-8 encoded),
// cut sequences and overlong forms become \xHH in uppercase hex, one per byte. A backslash already
// in the text is left as it is.
TEST(SeveralDevicesUnits, ShownLinesKeepTextAndEscapeWhatCouldSteerATerminal) {
    const struct {
        const char* name;
        std::string in, out;
    } cases[] = {
        {"text and tabs", "firmware\t3.62", "firmware\t3.62"},
        {"UTF-8 text", "Vorn5 \xC3\xA9t\xC3\xA9 \xE2\x82\xAC",
         "Vorn5 \xC3\xA9t\xC3\xA9 \xE2\x82\xAC"},
        {"an escape sequence", "\x1b]0;title\x07x", "\\x1B]0;title\\x07x"},
        {"a carriage return and DEL", "a\rb\x7f", "a\\x0Db\\x7F"},
        {"a C1 control in UTF-8",
         "a\xC2\x9B"
         "31m",
         "a\\xC2\\x9B31m"},
        {"a lone C1 byte",
         "a\x9B"
         "31m",
         "a\\x9B31m"},
        {"a cut sequence", "a\xE2\x82", "a\\xE2\\x82"},
        {"an overlong form", "\xC0\xAF\xE0\x80\xAF", "\\xC0\\xAF\\xE0\\x80\\xAF"},
        {"a backslash stays", "reply\\r", "reply\\r"},
    };
    for (const auto& c : cases) EXPECT_EQ(shownLine(c.in), c.out) << c.name;
}

// Parses the words once and hands the same words, the parsed line and the parser to
// planDeviceRuns; in these tests one DeviceRun comes back per serial, in the serials' order.
std::vector<DeviceRun> plan(const std::vector<std::string>& words,
                            const std::vector<std::string>& serials) {
    CommandParser parser;
    const CommandLine line = parser.parse(words);
    return planDeviceRuns(words, line, parser, serials);
}

// Worked example for A1: both --device choices give way to one "--device=A1" in front, the other
// words keep their order, each --diamex is cut to the value for this run's serial ("A1=5" gives
// "--diamex=5", B2's is dropped), and --trace moves to the end with the serial put before the
// extension, out/wire.txt becoming out/wire-A1.txt.
TEST(SeveralDevicesUnits, EachBoardsLineNamesItsAdapterItsPortAndItsTrace) {
    const std::vector<std::string> words = {
        "--device", "A1",         "--trace",  "out/wire.txt", "--device=B2",
        "--sim",    "adapters=2", "avr",      "isp",          "fw.hex",
        "--diamex", "A1=5",       "--folder", "--all-boards", "--diamex=B2=6"};
    const std::vector<DeviceRun> runs = plan(words, {"A1", "B2"});
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].serial, "A1");
    // "--folder"'s value is the folder, also one that begins like an option.
    EXPECT_EQ(runs[0].words, (std::vector<std::string>{"--device=A1", "--sim", "adapters=2", "avr",
                                                       "isp", "fw.hex", "--folder", "--all-boards",
                                                       "--diamex=5", "--trace=out/wire-A1.txt"}));
    EXPECT_EQ(runs[1].words, (std::vector<std::string>{"--device=B2", "--sim", "adapters=2", "avr",
                                                       "isp", "fw.hex", "--folder", "--all-boards",
                                                       "--diamex=6", "--trace=out/wire-B2.txt"}));

    // After "--" everything is the command's argument.
    const std::vector<DeviceRun> sent = plan({"--all", "send", "--", "--device"}, {"S1", "S2"});
    // "--" ends the options, so the "--device" after it stays an argument of send and is not read
    // as a device choice.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].words, (std::vector<std::string>{"--device=S2", "send", "--", "--device"}));
}

// The boards of a several-board test differ by knobs of their own.
TEST(SeveralDevicesUnits, ASimulatedAdapterTakesKnobsOfItsOwn) {
    // parseSimKnobs returns an empty string when it accepts the text. A knob written "name@N"
    // holds for adapter N alone, and knobsOfAdapter gives one adapter's view. In
    // "reply.7@1=7=x\\,y" the backslash keeps the comma from splitting knobs, so adapter 1's reply
    // 7 is "7=x,y".
    sim::SimKnobs k;
    ASSERT_EQ(
        sim::parseSimKnobs("adapters=3,silent@1,unplug_after@2=400,fw@2=3.10,reply.7@1=7=x\\,y", k),
        "");
    const sim::SimKnobs a0 = sim::knobsOfAdapter(k, 0), a1 = sim::knobsOfAdapter(k, 1),
                        a2 = sim::knobsOfAdapter(k, 2);
    EXPECT_FALSE(a0.silent);
    EXPECT_EQ(a0.unplugAfter, 0u);
    EXPECT_TRUE(a1.silent);
    EXPECT_EQ(a1.replies.at(7), "7=x,y");
    EXPECT_EQ(a2.unplugAfter, 400u);
    EXPECT_EQ(a2.fw, "3.10");
    // Adapter 0 is given no fw knob, so it keeps the firmware 3.62.
    EXPECT_EQ(a0.fw, "3.62");

    // Refusals and the words they must contain: an adapter index outside 0 to 15 or not a number,
    // bus-wide knobs (adapters, serial) given for one adapter, a flag set to anything but 0 or 1,
    // an unknown name.
    const struct {
        const char* text;
        const char* says;
    } refused[] = {
        {"silent@16", "from 0 to 15"}, {"silent@x", "from 0 to 15"},
        {"adapters@1=2", "the bus's"}, {"serial@1=X", "the bus's"},
        {"silent@1=2", "is 0 or 1"},   {"nothing@1", "unknown simulator knob"},
    };
    for (const auto& r : refused) {
        // A fresh SimKnobs for each text, so one refusal cannot leave state for the next.
        sim::SimKnobs kept;
        EXPECT_NE(sim::parseSimKnobs(r.text, kept).find(r.says), std::string::npos) << r.text;
    }
}

// Each test gets its own temporary XDG_RUNTIME_DIR, so only its own lock files count; TearDown
// puts back the earlier value, or unsets it, and removes the folder.
class Locks : public testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/vornctl_locks_XXXXXX";
        m_dir = mkdtemp(tmpl);
        if (const char* run = getenv("XDG_RUNTIME_DIR")) m_oldRun = run;
        setenv("XDG_RUNTIME_DIR", m_dir.c_str(), 1);
    }
    void TearDown() override {
        if (m_oldRun.empty())
            unsetenv("XDG_RUNTIME_DIR");
        else
            setenv("XDG_RUNTIME_DIR", m_oldRun.c_str(), 1);
        std::filesystem::remove_all(m_dir);
    }
    std::filesystem::path m_dir;
    std::string m_oldRun;
};

TEST_F(Locks, APortIsOneRunsByTheDeviceItLeadsTo) {
    int master = -1, slave = -1;
    char name[64];
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    // The symlink is a second path to the same pty, so portLock must resolve both to one device
    // for the second run to be refused.
    const auto link = m_dir / "isp-programmer";
    std::filesystem::create_symlink(name, link);

    DeviceLocks first, second;
    first.setHolder("process 1 (vornctl avr isp)");
    first.take(portLock(name));
    // A run taking a lock it already holds is accepted.
    first.take(portLock(name));  // again by the same run: nothing
    try {
        second.take(portLock(link.string()));
        ADD_FAILURE() << "a second run took the port by another name";
    } catch (const CliError& e) {
        EXPECT_EQ(e.code(), ExitDevice);
        // The refusal carries ExitDevice and the holder text the first run set with setHolder.
        EXPECT_NE(std::string(e.what()).find("is in use by process 1 (vornctl avr isp)"),
                  std::string::npos)
            << e.what();
    }
    first.releaseAll();
    EXPECT_NO_THROW(second.take(portLock(link.string())));

    // A path that leads to no device has nothing to share.
    EXPECT_EQ(portLock((m_dir / "none").string()).key, "");
    // A missing path and a folder both give an empty key.
    EXPECT_EQ(portLock(m_dir.string()).key, "");
    close(master);
    close(slave);
}

TEST_F(Locks, AnAdapterIsLockedBySerialOrByThePathItWasHandedBy) {
    LinkOptions sim;
    sim.driver = "sim";
    // The simulated adapter gets an empty key.
    EXPECT_EQ(adapterLock(sim, "VORN0001").key, "") << "the simulated board lives in its run";

    LinkOptions tty;
    tty.driver = "tty";
    tty.ttyDevices = {"/dev/null=BYPATH:a description"};
    EXPECT_EQ(adapterLock(tty, "FT4ABC12").key, "adapter-FT4ABC12");
    // The serial is percent-escaped in the key, so a "/" cannot point the lock at another file.
    EXPECT_EQ(adapterLock(tty, "../x").key, "adapter-..%2Fx") << "no serial names another file";
    const LockName byPath = adapterLock(tty, "BYPATH");
    // An adapter given by path ("path=SERIAL:description") is keyed by its escaped path, while
    // what names it by serial for messages.
    EXPECT_EQ(byPath.key, "adapter-path-%2Fdev%2Fnull");
    EXPECT_EQ(byPath.what, "adapter BYPATH");
    // Two adapters with one serial text are two adapters.
    EXPECT_EQ(adapterLock(tty, "A50285BI", 1).key, "adapter-row1-A50285BI");
    // A row number puts "row1" into the key, so adapters that share a serial text get different
    // locks.
    EXPECT_NE(adapterLock(tty, "A50285BI", 1).key, adapterLock(tty, "A50285BI", 2).key);
}

}  // namespace
}  // namespace vorn::cli
