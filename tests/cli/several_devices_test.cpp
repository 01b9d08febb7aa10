// vornctl on several boards at once: each board's run in its own process on
// its own simulated board (one silent, one pulled mid-job, one passing), the
// lines prefixed by serial, one summary line and one record per board, the
// worst exit status; lines refused before any board starts; Ctrl-C passed on
// to every run; an adapter another run holds.

#include <gtest/gtest.h>

#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "tests/cli/test_files.h"
#include "tests/cli/vornctl_runner.h"

namespace vorn::clitest {
namespace {

// The records of a log (started lines left out), by adapter serial.
std::map<std::string, QJsonObject> recordsBySerial(const std::filesystem::path& log) {
    std::map<std::string, QJsonObject> out;
    for (const std::string& l : lines(readFile(log))) {
        const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(l)).object();
        if (o.value("kind").toString().contains("started")) continue;
        out[o.value("adapter").toObject().value("serial").toString().toStdString()] = o;
    }
    return out;
}

// Runs with a lock folder of the test's own, so no other run's locks count.
class SeveralDevices : public testing::Test {
  protected:
    void SetUp() override {
        if (const char* run = getenv("XDG_RUNTIME_DIR")) m_oldRun = run;
        std::filesystem::create_directories(m_dir / "run");
        setenv("XDG_RUNTIME_DIR", (m_dir / "run").c_str(), 1);
    }
    void TearDown() override {
        if (m_oldRun.empty())
            unsetenv("XDG_RUNTIME_DIR");
        else
            setenv("XDG_RUNTIME_DIR", m_oldRun.c_str(), 1);
    }
    TempFolder m_dir;
    std::string m_oldRun;
};

TEST_F(SeveralDevices, EachBoardEndsWithItsOwnVerdictPrefixAndRecord) {
    // Adapter 0's board never answers, adapter 1 is pulled in the middle of
    // the job, adapter 2's board passes.
    const std::vector<std::string> knobs = {
        "--driver", "sim", "--sim", "adapters=3,silent@0,unplug_after@1=400", "--virtual-time"};
    const std::vector<std::vector<std::string>> choices = {
        {"--all"}, {"--device", "VORN0001", "--device", "VORN0002", "--device=VORN0003"}};
    for (const auto& choice : choices) {
        SCOPED_TRACE(choice.front());
        const auto log = m_dir / ("log" + std::to_string(choice.size()) + ".jsonl");
        std::vector<std::string> args = knobs;
        args.insert(args.end(), choice.begin(), choice.end());
        args.insert(args.end(), {"--record", log.string(), "finalize"});
        const ProgramRun r = vornctl(args);

        // The adapter that went away is the worst: 5 before the silent board's 4.
        EXPECT_EQ(r.exitCode, 5) << r.err;
        std::vector<std::string> out = lines(r.out);
        ASSERT_GE(out.size(), 3u) << r.out;
        const std::vector<std::string> summary(out.end() - 3, out.end());
        out.resize(out.size() - 3);
        EXPECT_EQ(summary[0].rfind("VORN0001\t4\ttime-out\t", 0), 0u) << summary[0];
        EXPECT_EQ(summary[1].rfind("VORN0002\t5\tdevice\t", 0), 0u) << summary[1];
        EXPECT_NE(summary[1].find("went away"), std::string::npos) << summary[1];
        EXPECT_EQ(summary[2], "VORN0003\t0\tok");
        for (const std::string& l : out)
            EXPECT_EQ(l.rfind("VORN000", 0), 0u) << "unprefixed: " << l;
        for (const std::string& l : lines(r.err))
            EXPECT_EQ(l.rfind("VORN000", 0), 0u) << "unprefixed: " << l;
        EXPECT_NE(r.out.find("VORN0003: # DSP program loaded\n"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("VORN0001: #"), std::string::npos) << r.out;
        EXPECT_NE(r.err.find("VORN0001: vornctl: ready wait: the board did not answer"),
                  std::string::npos)
            << r.err;

        const auto records = recordsBySerial(log);
        ASSERT_EQ(records.size(), 3u) << readFile(log);
        EXPECT_EQ(records.at("VORN0001").value("verdict").toString(), "failed");
        EXPECT_EQ(records.at("VORN0002").value("verdict").toString(), "link lost");
        EXPECT_EQ(records.at("VORN0003").value("verdict").toString(), "passed");
        for (const auto& [serial, rec] : records) {
            // Each board's own run: one --device, no --all.
            const QJsonDocument command(rec.value("command").toArray());
            const std::string words = command.toJson(QJsonDocument::Compact).toStdString();
            EXPECT_NE(words.find("\"--device=" + serial + "\""), std::string::npos) << words;
            EXPECT_EQ(words.find("--all"), std::string::npos) << words;
        }
    }
}

TEST_F(SeveralDevices, LinesThatCannotRunOnTheseBoardsAtOnceAreRefusedBeforeAnyStarts) {
    const std::vector<std::string> sim = {"--driver", "sim", "--sim", "adapters=3",
                                          "--virtual-time"};
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
        const char* says;
    };
    std::vector<Case> cases = {
        {"a device named twice",
         {"--device", "VORN0001", "--device", "VORN0001", "info"},
         2,
         "named twice"},
        {"--all with --device", {"--all", "--device", "VORN0001", "info"}, 2, "not both"},
        {"--all with --index", {"--all", "--index", "1", "info"}, 2, "not by --index"},
        {"a command without a board", {"--all", "adapters"}, 2, "works on no board"},
        {"one table file for every board",
         {"--all", "table", "read", "board.csv"},
         2,
         "overwrite each other"},
        {"prompts without --yes",
         {"--all", "production", "fw.hex", "--diamex", "VORN0001=5", "--diamex", "VORN0002=6",
          "--diamex", "VORN0003=7"},
         2,
         "give --yes"},
        {"one ISP port for every board",
         {"--device", "VORN0001", "--device", "VORN0002", "avr", "isp", "fw.hex", "--diamex", "5"},
         2,
         "would share the port"},
        {"a board without its ISP port",
         {"--device", "VORN0001", "--device", "VORN0002", "avr", "isp", "fw.hex", "--diamex",
          "VORN0001=5"},
         2,
         "has no --diamex"},
        {"boot loader ports left to the search",
         {"--device", "VORN0001", "--device", "VORN0002", "avr", "bootloader", "fw.hex", "--yes"},
         2,
         "has no --com-port"},
        {"a port for an adapter not in the run",
         {"--device", "VORN0001", "--device", "VORN0002", "avr", "isp", "fw.hex", "--diamex",
          "VORN0001=5", "--diamex", "VORN0009=6"},
         2,
         "the run has not"},
    };
    // --all tells boards by serial text: adapters that share one cannot run so.
    cases.push_back({"--all over adapters that share a serial text",
                     {"--driver", "tty", "--tty-device", "/dev/null=SAME", "--tty-device",
                      "/dev/zero=SAME", "--all", "info"},
                     2,
                     "two adapters have the serial text SAME"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto log = m_dir / "refused.jsonl";
        std::vector<std::string> args = sim;
        args.insert(args.end(), {"--record", log.string()});
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProgramRun r = vornctl(args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("VORN0001: "), std::string::npos) << "a board started: " << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(std::filesystem::exists(log)) << readFile(log);
    }
}

TEST_F(SeveralDevices, CtrlCReachesEveryBoardAndEachRecordSaysCancelled) {
    const auto log = m_dir / "cancel.jsonl";
    RunOptions o;
    // Once every board's run has opened its adapter (its started line is in
    // the log), the operator presses Ctrl-C: the program alone gets it.
    o.actWhen = [&] { return lines(readFile(log)).size() == 3; };
    o.act = [](pid_t pid) { kill(pid, SIGINT); };
    // The boards answer and then print no "#" line: each run waits its 60 s
    // unless the interrupt reaches it.
    const ProgramRun r =
        vornctl({"--driver", "sim", "--sim", "adapters=3,no_hash=1,latency_ms=0", "--all",
                 "--record", log.string(), "send", "RLD", "--timeout", "60000"},
                o);
    EXPECT_EQ(r.exitCode, 130) << r.err;
    const std::vector<std::string> out = lines(r.out);
    ASSERT_GE(out.size(), 3u) << r.out;
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(out[out.size() - 3 + i].rfind(
                      "VORN000" + std::to_string(i + 1) + "\t130\tcancelled", 0),
                  0u)
            << out[out.size() - 3 + i];
    const auto records = recordsBySerial(log);
    ASSERT_EQ(records.size(), 3u) << readFile(log);
    for (const auto& [serial, rec] : records)
        EXPECT_EQ(rec.value("verdict").toString(), "cancelled") << serial;
}

TEST_F(SeveralDevices, AnAdapterAnotherRunHoldsTurnsTheRunAwayNamingTheHolder) {
    // Two serial devices the tty driver is handed by path; nothing answers
    // on them, which the holder's wait needs.
    int master[2], slave[2];
    char name[2][64];
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(openpty(&master[i], &slave[i], name[i], nullptr, nullptr), 0);
    const std::vector<std::string> tty = {"--driver",     "tty",
                                          "--tty-device", std::string(name[0]) + "=BOARDA",
                                          "--tty-device", std::string(name[1]) + "=BOARDB"};
    const auto log = m_dir / "holder.jsonl";
    std::vector<std::string> holder = tty;
    holder.insert(holder.end(), {"--device", "BOARDA", "--record", log.string(), "send", "1?",
                                 "--timeout", "60000"});

    std::vector<ProgramRun> turnedAway;
    RunOptions o;
    // Once the holder has opened its adapter (its started line is in the log).
    o.actWhen = [&] { return !readFile(log).empty(); };
    o.act = [&](pid_t pid) {
        for (const std::vector<std::string>& choice :
             {std::vector<std::string>{"--device", "BOARDA"},
              std::vector<std::string>{"--device", "BOARDB", "--device", "BOARDA"}}) {
            std::vector<std::string> args = tty;
            args.insert(args.end(), choice.begin(), choice.end());
            args.insert(args.end(), {"query", "1"});
            turnedAway.push_back(vornctl(args));
        }
        kill(pid, SIGINT);
    };
    const ProgramRun held = vornctl(holder, o);
    EXPECT_EQ(held.exitCode, 130) << held.err;
    ASSERT_EQ(turnedAway.size(), 2u);
    for (const ProgramRun& r : turnedAway) {
        EXPECT_EQ(r.exitCode, 5) << r.err;
        EXPECT_NE(r.err.find("the adapter BOARDA is in use by process"), std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find("send 1?"), std::string::npos)
            << "the holder's command line: " << r.err;
        // Before any board started: BOARDB's run did not begin either.
        EXPECT_EQ(r.err.find("BOARDB: "), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    for (int i = 0; i < 2; ++i) {
        close(master[i]);
        close(slave[i]);
    }
}

}  // namespace
}  // namespace vorn::clitest
