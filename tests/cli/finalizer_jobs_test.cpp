// info, fpga-update, test-port and finalize on the simulated board in the
// process, in virtual time: what they print, what the record keeps of the
// versions before and after, and how they fail.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "tests/cli/vornctl_runner.h"

namespace vorn::clitest {
namespace {

std::vector<std::string> sim(std::vector<std::string> args, const std::string& knobs = {}) {
    // The adapter's latency timer at 1 ms, as the tty driver sets it: at 16
    // the program would say so on stderr.
    args.insert(args.begin(), {"--driver", "sim", "--virtual-time", "--sim", "latency_ms=1"});
    if (!knobs.empty()) args.insert(args.begin(), {"--sim", knobs});
    return args;
}

QJsonObject lastRecord(const std::filesystem::path& log) {
    const auto all = lines(readFile(log));
    return all.empty() ? QJsonObject()
                       : QJsonDocument::fromJson(QByteArray::fromStdString(all.back())).object();
}

TEST(VornctlInfo, ReadsTheVersionsAsTheFinalizerCutsThem) {
    const ProgramRun r = vornctl(sim({"info"}, "fw=3.7,fwname=Vorn5 Pro,core=2"));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out,
              "firmware\t3.7\nfirmwareText\tVorn5 "
              "Pro\nfpga\t5A2C0017\nscanCore\t2\nscanCoreName\tFatarScan\n");
    EXPECT_TRUE(r.err.empty()) << r.err;

    // No configuration in the FPGA: no scan core is asked for, and the
    // finalizer's two warnings go to stderr.
    const ProgramRun blank = vornctl(sim({"info", "--json"}, "fpga=FFFFFFFF,fw=3.55"));
    EXPECT_EQ(blank.exitCode, 0) << blank.err;
    EXPECT_EQ(sameJson(blank.out,
              "{\"firmware\":\"3.55\",\"firmwareText\":\"Vorn5 Std\",\"fpga\":\"FFFFFFFF\","
              "\"fpgaConfigured\":false}\n"), "") << blank.out;
    EXPECT_NE(blank.err.find("Warning: Firmware version below #3.6x"), std::string::npos)
        << blank.err;
    EXPECT_NE(blank.err.find("Warning: Update FPGA first!"), std::string::npos) << blank.err;

    const ProgramRun reload = vornctl(sim({"info", "--reload"}));
    EXPECT_EQ(reload.exitCode, 0) << reload.err;
    EXPECT_EQ(reload.out.rfind("Vorn5 reloading\n", 0), 0u) << reload.out;

    // The cutting rule takes what it gets from a reply without brackets.
    const ProgramRun garbled = vornctl(sim({"info"}, "reply.3=garbled"));
    EXPECT_EQ(garbled.exitCode, 0) << garbled.err;
    EXPECT_NE(garbled.out.find("fpga\tarbled\n"), std::string::npos) << garbled.out;
    const ProgramRun noVersion = vornctl(sim({"info"}, "reply.254=254=x"));
    EXPECT_EQ(noVersion.exitCode, 6);
}

// The prompt firmware's alive check counts the board only when it answers
// within 3 queries: one that answers the 4th did answer, too late.
TEST(VornctlInfo, ABoardThatAnswersTheReadyQueryLateIsNotCalledSilent) {
    const ProgramRun late = vornctl({"--driver", "sim", "--virtual-time", "--prompt-firmware",
                                     "--sim", "prompt=1,ready_after=3", "info"});
    EXPECT_EQ(late.exitCode, 4);
    EXPECT_NE(late.err.find("the board answered \"253?\" too late, only to query 4; it must "
                            "answer within 3"),
              std::string::npos)
        << late.err;
    const ProgramRun silent = vornctl({"--driver", "sim", "--virtual-time", "--prompt-firmware",
                                       "--sim", "prompt=1,silent=1", "info"});
    EXPECT_EQ(silent.exitCode, 4);
    EXPECT_NE(silent.err.find("did not answer \"253?\""), std::string::npos) << silent.err;
}

TEST(VornctlFpgaUpdate, RecordsTheVersionsBeforeAndAfter) {
    TempFolder dir;
    const std::string log = (dir / "log.jsonl").string();
    const ProgramRun r = vornctl(sim({"--record", log, "fpga-update"}, "fpga=00000000"));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(lines(r.out).back()[0], '#') << r.out;
    EXPECT_NE(r.err.find("FPGA 00000000 -> 5A2C0017"), std::string::npos) << r.err;
    const QJsonObject rec = lastRecord(log);
    EXPECT_EQ(rec["versionsBefore"].toObject()["fpga"].toString(), "00000000");
    EXPECT_EQ(rec["versionsAfter"].toObject()["fpga"].toString(), "5A2C0017");
    EXPECT_EQ(rec["versionsAfter"].toObject()["scanCore"].toString(), "1");

    const ProgramRun stillBlank =
        vornctl(sim({"--record", log, "fpga-update"}, "fpga=00000000,fpga_after_update=FFFFFFFF"));
    EXPECT_EQ(stillBlank.exitCode, 6);
    EXPECT_NE(stillBlank.err.find("still holds no configuration"), std::string::npos)
        << stillBlank.err;
    EXPECT_EQ(lastRecord(log)["lastError"].toString(), "FlashErr");
}

TEST(VornctlFinalize, StoresTheDefaultsThenLoadsTheReverbProgram) {
    TempFolder dir;
    const std::string trace = (dir / "wire.txt").string();
    const ProgramRun r = vornctl(sim({"--trace", trace, "finalize"}));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    size_t hashLines = 0;
    for (const auto& l : lines(r.out)) hashLines += l[0] == '#';
    EXPECT_EQ(hashLines, 2u) << r.out;
    const std::string wire = readFile(trace);
    EXPECT_LT(wire.find("TX EPS=9!\\r"), wire.find("TX 9960=10!\\r")) << wire;

    // Firmware that answers with ">": the commands go without "!", and it
    // loads its reverb program by itself.
    const std::string promptTrace = (dir / "prompt.txt").string();
    const ProgramRun prompt =
        vornctl(sim({"--prompt-firmware", "--trace", promptTrace, "finalize"}, "prompt=1"));
    EXPECT_EQ(prompt.exitCode, 0) << prompt.err;
    const std::string promptWire = readFile(promptTrace);
    EXPECT_NE(promptWire.find("TX EPS=9\\r"), std::string::npos) << promptWire;
    EXPECT_EQ(promptWire.find("9960"), std::string::npos) << promptWire;

    const ProgramRun noHash = vornctl(sim({"finalize", "--timeout", "5000"}, "no_hash=1"));
    EXPECT_EQ(noHash.exitCode, 4);
    EXPECT_NE(
        noHash.err.find("\"EPS=9!\" did not end with a line beginning with \"#\" within 5000 ms"),
        std::string::npos)
        << noHash.err;
}

// A board that stops printing without its "#" line: both commands of
// Finalize time out (the second is still sent), and the message names each
// with the wait it really gave up after, the silence or the overall limit.
TEST(VornctlFinalize, ATimeOutNamesEveryCommandAndTheWaitItGaveUpAfter) {
    struct Case {
        std::vector<std::string> timeout;
        const char* says;
    };
    const Case cases[] = {
        {{},
         "the board's answer to \"EPS=9!\" did not end with a line beginning with \"#\": nothing "
         "came for 60000 ms; the answer to \"9960=10!\" did not end with a line beginning with "
         "\"#\": nothing came for 60000 ms"},
        {{"--timeout", "5000"},
         "the board's answer to \"EPS=9!\" did not end with a line beginning with \"#\" within "
         "5000 ms; the answer to \"9960=10!\" did not end with a line beginning with \"#\" within "
         "5000 ms"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--virtual-time", "finalize"};
        args.insert(args.end(), c.timeout.begin(), c.timeout.end());
        const ProgramRun r = vornctl(sim(args, "no_hash=1"));
        EXPECT_EQ(r.exitCode, 4) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("600000"), std::string::npos) << r.err;
    }
}

// A pulled cable ends the job at once: nothing more is asked of the closed
// chip, no time-out or version warning follows, and one line says where.
TEST(VornctlFinalize, APulledCableEndsTheJobAtOnceSayingWhere) {
    TempFolder dir;
    const std::string log = (dir / "log.jsonl").string();
    const ProgramRun info =
        vornctl(sim({"--record", log, "info", "--reload"}, "unplug_after=30"));
    EXPECT_EQ(info.exitCode, 5) << info.err;
    EXPECT_NE(info.err.find("vornctl: Error: USB link lost"), std::string::npos) << info.err;
    EXPECT_EQ(lines(info.err).back(),
              "vornctl: readout stopped at \"RLD\": the adapter went away (the adapter VORN0001 "
              "was unplugged)")
        << info.err;
    EXPECT_EQ(info.err.find("timed out"), std::string::npos) << info.err;
    EXPECT_EQ(info.err.find("Firmware version below"), std::string::npos) << info.err;
    const QJsonArray steps = lastRecord(log)["steps"].toArray();
    ASSERT_FALSE(steps.isEmpty());
    EXPECT_LT(steps.last().toObject()["ms"].toDouble(), 1000) << info.err;

    // In the middle of storing the defaults: the DSP's program is not asked for.
    const std::string trace = (dir / "wire.txt").string();
    const ProgramRun fin =
        vornctl(sim({"--trace", trace, "finalize", "--console"}, "unplug_after=230"));
    EXPECT_EQ(fin.exitCode, 5) << fin.err;
    EXPECT_EQ(lines(fin.err).back(),
              "vornctl: finalize stopped at \"EPS=9!\": the adapter went away (the adapter "
              "VORN0001 was unplugged)")
        << fin.err;
    EXPECT_EQ(fin.err.find("Program transfer to Reverb DSP..."), std::string::npos) << fin.err;
    EXPECT_EQ(readFile(trace).find("9960"), std::string::npos);
}

// Ctrl-C while the board stores its defaults stops Finalize before its next
// command, says where, and records CancelErr.
TEST(VornctlFinalize, AnInterruptDuringTheDefaultsSendsNothingMore) {
    TempFolder dir;
    const std::string trace = (dir / "wire.txt").string();
    const std::string log = (dir / "log.jsonl").string();
    RunOptions o;
    o.actWhenOut = "Storing factory defaults";
    o.act = [](pid_t pid) { kill(pid, SIGINT); };
    const ProgramRun r = vornctl({"--driver", "sim", "--sim", "no_hash=1", "--trace", trace,
                                  "--record", log, "finalize", "--timeout", "20000"},
                                 o);
    EXPECT_EQ(r.exitCode, 130) << r.err;
    EXPECT_EQ(lines(r.err).back(),
              "vornctl: finalize stopped at \"EPS=9!\": interrupted; nothing more was sent")
        << r.err;
    EXPECT_EQ(readFile(trace).find("9960"), std::string::npos) << readFile(trace);
    EXPECT_EQ(lastRecord(log)["lastError"].toString(), "CancelErr");
}

TEST(VornctlTestPort, SelectsThePortWithoutAReply) {
    TempFolder dir;
    const std::string trace = (dir / "wire.txt").string();
    EXPECT_EQ(vornctl(sim({"--trace", trace, "test-port", "7"})).exitCode, 0);
    EXPECT_NE(readFile(trace).find(" TX 65=7\\r\n"), std::string::npos) << readFile(trace);
    EXPECT_EQ(vornctl(sim({"test-port", "8"})).exitCode, 2);
    EXPECT_EQ(vornctl(sim({"test-port", "-1"})).exitCode, 2);
}

}  // namespace
}  // namespace vorn::clitest
