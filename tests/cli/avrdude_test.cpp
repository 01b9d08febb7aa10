// The AVR commands with the real avrdude against vorn_simserver: the board's
// port and the ISP programmer's port are pseudo-terminals with COM-port names
// in the test's folder, vornctl reaches the board through the tty driver, and
// the server's memory dump shows what avrdude wrote. Real time (a few seconds).

#include <gtest/gtest.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>

#include "tests/sim/server_process.h"
#include "sim/avr/intel_hex.h"
#include "tests/cli/vornctl_runner.h"

namespace vorn::clitest {
namespace {

using sim::avr::HexImage;

constexpr int boardCom = 3;
constexpr int diamexCom = 5;

std::string systemAvrdude() {
    const char* env = std::getenv("VORN_AVRDUDE");
    std::string path = env && *env ? env : "/usr/bin/avrdude";
    return access(path.c_str(), X_OK) == 0 ? path : std::string();
}

HexImage image(uint32_t size, uint8_t seed) {
    HexImage h;
    for (uint32_t a = 0; a < size; ++a) h.bytes[a] = uint8_t(a * 7 + seed);
    return h;
}

class VornctlAvr : public ::testing::Test {
  protected:
    void SetUp() override {
        if (systemAvrdude().empty()) GTEST_SKIP() << "avrdude is not installed";
        for (const char* sub : {"com", "dump"}) std::filesystem::create_directories(dir / sub);
        useFolder("prod");
    }

    // The production folder --folder names, with avrdude.conf in it.
    void useFolder(const std::string& name) {
        folderName = name;
        std::filesystem::create_directories(prod());
        std::filesystem::copy_file("/etc/avrdude.conf", prod() / "avrdude.conf",
                                   std::filesystem::copy_options::overwrite_existing);
    }
    std::filesystem::path prod() const { return dir / folderName; }

    // avrdude in the production folder (found before the one on PATH): the
    // real one, started by a wrapper that notes where it runs, its arguments
    // and its process id first.
    void wrapAvrdude() {
        const std::string calls = "'" + (dir / "avrdude.calls").string() + "'";
        const std::string pids = "'" + (dir / "avrdude.pids").string() + "'";
        const std::string script = "#!/bin/sh\npwd >> " + calls + "\nprintf '%s\\n' \"$@\" -- >> " +
                                   calls + "\necho $$ >> " + pids + "\nexec '" + systemAvrdude() +
                                   "' \"$@\"\n";
        writeFile(prod() / "avrdude", script);
        std::filesystem::permissions(prod() / "avrdude", std::filesystem::perms::owner_all);
    }
    // The arguments of each avrdude run, its folder first.
    std::vector<std::vector<std::string>> avrdudeCalls() {
        std::vector<std::vector<std::string>> calls(1);
        for (const std::string& l : lines(readFile(dir / "avrdude.calls"))) {
            if (l == "--")
                calls.emplace_back();
            else
                calls.back().push_back(l);
        }
        calls.pop_back();
        return calls;
    }
    std::vector<pid_t> avrdudePids() {
        std::vector<pid_t> pids;
        for (const std::string& l : lines(readFile(dir / "avrdude.pids")))
            pids.push_back(pid_t(std::stol(l)));
        return pids;
    }

    void serve(const std::string& knobs = {}) {
        std::vector<std::string> args = {"--link",       com(boardCom), "--isp-link",
                                         com(diamexCom), "--dump-dir",  (dir / "dump").string()};
        if (!knobs.empty()) args.insert(args.end(), {"--sim", knobs});
        ASSERT_EQ(server.launch(args, 2).size(), 2u) << "vorn_simserver did not start";
    }

    std::string com(int n) const { return (dir / "com").string() + "/ttyUSB" + std::to_string(n); }

    void firmware(const std::string& name, uint8_t seed, uint32_t size = 600) {
        std::string error;
        const std::string base = (prod() / name).string();
        ASSERT_TRUE(sim::avr::writeIntelHexFile(base + ".hex", image(size, seed), error)) << error;
        ASSERT_TRUE(sim::avr::writeIntelHexFile(base + ".eep", image(40, uint8_t(seed + 1)), error))
            << error;
    }

    ProgramRun run(std::vector<std::string> args, const RunOptions& o = {}) {
        args.insert(args.begin(), {"--driver", "tty", "--tty-device", com(boardCom) + "=SIMBOARD",
                                   "--com-pattern", (dir / "com").string() + "/ttyUSB%d",
                                   "--record", (dir / "log.jsonl").string()});
        args.insert(args.end(), {"--folder", prod().string()});
        RunOptions limited = o;
        if (limited.limitSeconds < 60) limited.limitSeconds = 60;
        return vornctl(args, limited);
    }

    // The dump is final once the server has ended.
    std::string dump(const char* name) {
        server.stop();
        return readFile(dir / "dump" / name);
    }
    bool flashHolds(const HexImage& h, uint32_t size = 600) {
        const std::string flash = dump("flash.bin");
        const auto want = h.toMemory(size);
        return flash.size() >= want.size() &&
               std::equal(want.begin(), want.end(), flash.begin(),
                          [](uint8_t a, char b) { return a == uint8_t(b); });
    }
    QJsonObject lastRecord() {
        const auto all = lines(readFile(dir / "log.jsonl"));
        return QJsonDocument::fromJson(QByteArray::fromStdString(all.back())).object();
    }

    TempFolder dir;
    std::string folderName;
    vorn::test::ServerProcess server;
};

TEST_F(VornctlAvr, IspWritesFusesFlashEepromAndLockThenReadsTheBoard) {
    serve();
    firmware("vorn_std", 3);
    const ProgramRun r = run({"avr", "isp", "vorn_std.hex", "--diamex", std::to_string(diamexCom)});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const QJsonObject rec = lastRecord();
    EXPECT_EQ(rec["versionsAfter"].toObject()["firmware"].toString(), "3.62");
    EXPECT_EQ(rec["files"].toArray().size(), 2);
    EXPECT_EQ(rec["files"].toArray()[0].toObject()["sha256"].toString().size(), 64);
    EXPECT_EQ(dump("fuses.txt"), "F7 D2 FC EF\n");
    EXPECT_TRUE(flashHolds(image(600, 3)));
}

// avrdude runs in the production folder and is handed the images by their
// bare names, as the window and the production run hand them: however the
// image was named on the command line, and in a folder whose path holds a
// ':' (which avrdude's -U would take for a field separator).
TEST_F(VornctlAvr, IspHandsAvrdudeTheImagesByTheirBareNamesInTheFolder) {
    useFolder("prod:2");
    serve();
    firmware("vorn_std", 3);
    wrapAvrdude();
    struct Case {
        const char* name;
        std::string hex;
    };
    const Case cases[] = {
        {"an absolute path", (prod() / "vorn_std.hex").string()},
        {"a path from the current folder", folderName + "/vorn_std.hex"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(dir / "avrdude.calls");
        RunOptions o;
        o.workDir = dir.str();
        const ProgramRun r = run({"avr", "isp", c.hex, "--diamex", std::to_string(diamexCom)}, o);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        const auto calls = avrdudeCalls();
        ASSERT_EQ(calls.size(), 3u) << r.err;  // probe, fuses, flash
        for (const auto& call : calls) EXPECT_EQ(call.front(), prod().string());
        const std::vector<std::string>& flash = calls.back();
        EXPECT_NE(std::find(flash.begin(), flash.end(), "flash:w:vorn_std.hex:i"), flash.end());
        EXPECT_NE(std::find(flash.begin(), flash.end(), "eeprom:w:vorn_std.eep:i"), flash.end());
    }
    EXPECT_TRUE(flashHolds(image(600, 3)));
}

// An interrupt while avrdude writes (through the boot loader here) is passed
// on to avrdude, which is waited for a bounded time: the run ends cancelled
// with exit status 130 and nothing of avrdude left running, whether the
// terminal's Ctrl-C reached avrdude too or only vornctl was signalled.
TEST_F(VornctlAvr, AnInterruptStopsAvrdudeAndEndsTheRunCancelled) {
    struct Case {
        const char* name;
        int signal;
        bool wholeGroup;
    };
    const Case cases[] = {
        {"Ctrl-C on the terminal", SIGINT, true},
        {"SIGTERM to vornctl alone", SIGTERM, false},
        {"SIGINT to vornctl alone", SIGINT, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        serve();
        // Large enough that avrdude writes for seconds.
        firmware("vorn_big", 9, 0x4000);
        wrapAvrdude();
        std::filesystem::remove(dir / "avrdude.pids");
        RunOptions o;
        o.ownProcessGroup = true;
        o.actWhen = [&] { return std::filesystem::exists(dir / "avrdude.pids"); };
        std::chrono::steady_clock::time_point at{};
        o.act = [&](pid_t pid) {
            at = std::chrono::steady_clock::now();
            kill(c.wholeGroup ? -pid : pid, c.signal);
        };
        const ProgramRun r = run({"avr", "bootloader", "vorn_big.hex"}, o);
        ASSERT_NE(at, std::chrono::steady_clock::time_point{})
            << "avrdude never started: " << r.err;
        EXPECT_LT(std::chrono::steady_clock::now() - at, std::chrono::seconds(15));
        EXPECT_EQ(r.exitCode, 130) << r.err;
        EXPECT_NE(r.err.find("AVRdude was stopped while writing the controller"), std::string::npos)
            << r.err;
        EXPECT_EQ(r.err.find("crashed"), std::string::npos) << r.err;
        const QJsonObject rec = lastRecord();
        EXPECT_EQ(rec["verdict"].toString(), "cancelled")
            << QJsonDocument(rec).toJson().toStdString();
        EXPECT_FALSE(rec.contains("versionsAfter"));
        for (pid_t p : avrdudePids()) EXPECT_NE(kill(p, 0), 0) << "avrdude still runs";
        EXPECT_FALSE(flashHolds(image(0x4000, 9), 0x4000));  // stops the server
    }
}

TEST_F(VornctlAvr, AFailedIspProbeWritesNothing) {
    serve("isp_no_target=1");
    firmware("vorn_std", 3);
    const ProgramRun r = run({"avr", "isp", "vorn_std.hex", "--diamex", std::to_string(diamexCom)});
    EXPECT_EQ(r.exitCode, 9) << r.err;
    EXPECT_NE(r.err.find("the ISP probe failed"), std::string::npos) << r.err;
    EXPECT_EQ(lastRecord()["lastError"].toString(), "FlashErr");
    EXPECT_EQ(dump("fuses.txt"), "62 99 FF FF\n");  // as it left the factory

    const ProgramRun missing = run({"avr", "isp", "nothere.hex", "--diamex", "5"});
    EXPECT_EQ(missing.exitCode, 7);
}

TEST_F(VornctlAvr, BootLoaderUpdateFindsTheAdaptersComPort) {
    serve();
    firmware("vorn_new", 9);
    const ProgramRun r = run({"avr", "bootloader", (prod() / "vorn_new.hex").string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const QJsonObject rec = lastRecord();
    EXPECT_EQ(rec["versionsBefore"].toObject()["firmware"].toString(), "3.62");
    EXPECT_EQ(rec["versionsAfter"].toObject()["firmware"].toString(), "3.62");
    bool found = false;
    for (const auto& s : rec["steps"].toArray())
        found = found || s.toObject()["detail"].toString() == "SIMBOARD on COM3";
    EXPECT_TRUE(found) << QJsonDocument(rec).toJson().toStdString();
    EXPECT_TRUE(flashHolds(image(600, 9)));
}

TEST_F(VornctlAvr, OldFirmwareNeedsTheOperatorForTheResetJumper) {
    serve("fw=3.5");
    firmware("vorn_new", 9);
    const ProgramRun refused = run({"avr", "bootloader", "vorn_new.hex"});
    EXPECT_EQ(refused.exitCode, 2) << refused.err;
    EXPECT_NE(refused.err.find("needs the operator"), std::string::npos) << refused.err;
}

TEST_F(VornctlAvr, ProductionRunChecksItsFilesAsksTheOperatorAndProgramsTheBoard) {
    serve();
    firmware("vorn_std", 5);
    const ProgramRun missing = run({"production", "vorn_std.hex", "--diamex", "5", "--yes"});
    EXPECT_EQ(missing.exitCode, 7);
    EXPECT_NE(missing.err.find("Missing FPGA file"), std::string::npos) << missing.err;

    for (const char* name :
         {"fpga_5A2C0017.bit", "dsp_rev.bin", "vorn_midi.dat", "fir_coeff.dat", "taper_levels1.dat",
          "taper_levels2.dat", "taper_levels3.dat", "taper_levels4.dat"})
        writeFile(prod() / name, "x");
    EXPECT_EQ(run({"production", "vorn_std.hex", "--diamex", "5"}).exitCode,
              2);  // no terminal, no --yes

    // The operator answers each prompt with Enter on the terminal.
    RunOptions operatorAtTerminal;
    operatorAtTerminal.stdinOnTerminal = true;
    operatorAtTerminal.input = "\n\n\n\n\n";
    const ProgramRun r =
        run({"production", "vorn_std.hex", "--diamex", "5"}, operatorAtTerminal);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("[press Enter to go on"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("answered by --yes"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Insert jumper JP5 (CONF_DIS)"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Insert jumpers JP7/JP8"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.rfind("firmware\t3.62\n", 0), 0u) << r.out;
    EXPECT_EQ(lastRecord()["errorCount"].toInt(), 0);
    EXPECT_TRUE(flashHolds(image(600, 5)));
}

// With the real avrdude, each ISP run leaves its started line and a record
// whose verdict, step, cause and tally are what the board and avrdude did;
// a run stopped before the adapter opened leaves none.
TEST_F(VornctlAvr, IspRecordsTellWhatTheBoardAndAvrdudeDid) {
    struct Case {
        const char* knobs;
        const char* hex;
        int exitCode;
        const char* verdict;  // nullptr: no line at all
        const char* failedStep;
        const char* cause;
    };
    const Case cases[] = {
        {"", "vorn_std.hex", 0, "passed", nullptr, nullptr},
        {"isp_no_target=1", "vorn_std.hex", 9, "failed", "ISP programming", "programming failed"},
        {"", "nothere.hex", 7, nullptr, nullptr, nullptr},
    };
    firmware("vorn_std", 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.knobs) + " " + c.hex);
        std::filesystem::remove(dir / "log.jsonl");
        serve(c.knobs);
        const ProgramRun r = run({"avr", "isp", c.hex, "--diamex", std::to_string(diamexCom)});
        server.stop();
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        const auto all = lines(readFile(dir / "log.jsonl"));
        if (!c.verdict) {
            EXPECT_TRUE(all.empty());
            continue;
        }
        ASSERT_EQ(all.size(), 2u);
        const QJsonObject started = QJsonDocument::fromJson(QByteArray::fromStdString(all[0])).object();
        const QJsonObject rec = lastRecord();
        EXPECT_EQ(started["kind"].toString(), "vorn board job started");
        EXPECT_EQ(started["id"], rec["id"]);
        EXPECT_EQ(rec["counts"].toString(), "board");
        EXPECT_EQ(rec["verdict"].toString(), c.verdict);
        if (c.failedStep) {
            EXPECT_EQ(rec["failedStep"].toString(), c.failedStep);
            EXPECT_EQ(rec["cause"].toString(), c.cause);
            // One fault, counted once.
            EXPECT_EQ(rec["errorCount"].toInt(), 1);
        } else {
            EXPECT_EQ(rec["errorCount"].toInt(), 0);
        }
    }
}

}  // namespace
}  // namespace vorn::clitest
