// The AVR commands with the real avrdude against vorn_simserver: the board's
// port and the ISP programmer's port are pseudo-terminals with COM-port names
// in the test's folder, vornctl reaches the board through the tty driver, and
// the server's memory dump shows what avrdude wrote. Real time (a few seconds).

#include <gtest/gtest.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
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
        for (const char* sub : {"prod", "com", "dump"})
            std::filesystem::create_directories(dir / sub);
        std::filesystem::copy_file("/etc/avrdude.conf", dir / "prod/avrdude.conf");
    }

    void serve(const std::string& knobs = {}) {
        std::vector<std::string> args = {"--link",       com(boardCom), "--isp-link",
                                         com(diamexCom), "--dump-dir",  (dir / "dump").string()};
        if (!knobs.empty()) args.insert(args.end(), {"--sim", knobs});
        ASSERT_EQ(server.launch(args, 2).size(), 2u) << "vorn_simserver did not start";
    }

    std::string com(int n) const { return (dir / "com").string() + "/ttyUSB" + std::to_string(n); }

    void firmware(const std::string& name, uint8_t seed) {
        std::string error;
        const std::string base = (dir / "prod" / name).string();
        ASSERT_TRUE(sim::avr::writeIntelHexFile(base + ".hex", image(600, seed), error)) << error;
        ASSERT_TRUE(sim::avr::writeIntelHexFile(base + ".eep", image(40, uint8_t(seed + 1)), error))
            << error;
    }

    ProgramRun run(std::vector<std::string> args, const RunOptions& o = {}) {
        args.insert(args.begin(), {"--driver", "tty", "--tty-device", com(boardCom) + "=SIMBOARD",
                                   "--com-pattern", (dir / "com").string() + "/ttyUSB%d",
                                   "--record", (dir / "log.jsonl").string()});
        args.insert(args.end(), {"--folder", (dir / "prod").string()});
        RunOptions limited = o;
        limited.limitSeconds = 60;
        return vornctl(args, limited);
    }

    // The dump is final once the server has ended.
    std::string dump(const char* name) {
        server.stop();
        return readFile(dir / "dump" / name);
    }
    bool flashHolds(const HexImage& h) {
        const std::string flash = dump("flash.bin");
        const auto want = h.toMemory(600);
        return flash.size() >= want.size() &&
               std::equal(want.begin(), want.end(), flash.begin(),
                          [](uint8_t a, char b) { return a == uint8_t(b); });
    }
    QJsonObject lastRecord() {
        const auto all = lines(readFile(dir / "log.jsonl"));
        return QJsonDocument::fromJson(QByteArray::fromStdString(all.back())).object();
    }

    TempFolder dir;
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
    const ProgramRun r = run({"avr", "bootloader", (dir / "prod/vorn_new.hex").string()});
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
        writeFile(dir / "prod" / name, "x");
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
