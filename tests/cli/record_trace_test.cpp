// The run record (one JSON line a run, appended), the wire trace, and an
// interrupted run that still leaves its record.

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdlib>
#include <regex>

#include "tests/cli/vornctl_runner.h"

namespace vorn::clitest {
namespace {

// Every line of the log; `started` keeps the started lines, else the records.
std::vector<QJsonObject> logLines(const std::filesystem::path& log, bool started) {
    std::vector<QJsonObject> out;
    for (const std::string& line : lines(readFile(log))) {
        QJsonParseError err{};
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(line), &err);
        EXPECT_EQ(err.error, QJsonParseError::NoError) << line;
        // Started lines carry a "kind" key and records do not; a line that fails to parse yields
        // an empty object, which is sorted among the records.
        if (doc.object().contains("kind") == started) out.push_back(doc.object());
    }
    return out;
}

std::vector<QJsonObject> records(const std::filesystem::path& log) { return logLines(log, false); }

// Step names in the order the record lists them; a record without "steps" gives an empty list.
QStringList stepNames(const QJsonObject& rec) {
    QStringList names;
    for (const auto& s : rec["steps"].toArray()) names << s.toObject()["step"].toString();
    return names;
}

TEST(VornctlRecord, EachRunAppendsOneRecordWithItsStepsFilesAndTally) {
    TempFolder dir;
    const std::string log = (dir / "station.jsonl").string();
    const std::string core = std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8);
    writeFile(dir / "core.dat", core);

    // With two simulated adapters, "--index 1" picks the second, whose serial the record must show
    // as VORN0002.
    const ProgramRun up = vornctl({"--driver", "sim", "--sim", "adapters=2", "--index", "1",
                                   "--record", log, "upload", (dir / "core.dat").string()});
    EXPECT_EQ(up.exitCode, 0) << up.err;
    // Here --record comes after the command, so the option is read in either place; the silent
    // board makes the query time out with exit code 4.
    const ProgramRun silent =
        vornctl({"--driver", "sim", "--sim", "silent=1", "query", "254", "--record", log});
    EXPECT_EQ(silent.exitCode, 4);

    const auto recs = records(log);
    // Both runs appended to the same log, in run order, so recs[0] is the upload.
    ASSERT_EQ(recs.size(), 2u);
    const QJsonObject& a = recs[0];
    EXPECT_EQ(a["program"].toString(), "vornctl");
    EXPECT_EQ(a["driver"].toString(), "sim");
    EXPECT_EQ(a["adapter"].toObject()["serial"].toString(), "VORN0002");
    EXPECT_EQ(a["adapter"].toObject()["index"].toInt(), 1);
    EXPECT_EQ(a["command"].toArray().first().toString(), "--driver");
    EXPECT_EQ(stepNames(a), QStringList({"read core file", "open adapter", "ready wait",
                                         "upload to 8900", "confirmation"}));
    for (const auto& s : a["steps"].toArray()) {
        EXPECT_EQ(s.toObject()["result"].toString(), "ok");
        EXPECT_GE(s.toObject()["ms"].toDouble(), 0.0);
    }
    const QJsonObject file = a["files"].toArray().first().toObject();
    EXPECT_EQ(file["role"].toString(), "sent");
    EXPECT_EQ(file["bytes"].toInt(), 8);
    // The recorded digest must equal the lowercase hex SHA-256 of the eight bytes that were
    // written, computed here independently.
    EXPECT_EQ(file["sha256"].toString().toStdString(),
              QCryptographicHash::hash(QByteArray::fromStdString(core), QCryptographicHash::Sha256)
                  .toHex()
                  .toStdString());
    EXPECT_EQ(a["errorCount"].toInt(), 0);
    EXPECT_EQ(a["lastError"].toString(), "noErr");
    EXPECT_EQ(a["exitCode"].toInt(), 0);
    EXPECT_EQ(a["result"].toString(), "ok");

    const QJsonObject& b = recs[1];
    EXPECT_EQ(b["exitCode"].toInt(), 4);
    EXPECT_EQ(b["result"].toString(), "time-out");
    EXPECT_EQ(b["errorCount"].toInt(), 1);
    EXPECT_EQ(b["lastError"].toString(), "TimeOutErr");
    const QJsonObject last = b["steps"].toArray().last().toObject();
    EXPECT_EQ(last["step"].toString(), "query 254");
    EXPECT_EQ(last["result"].toString(), "time-out");
    EXPECT_TRUE(b["message"].toString().contains("no reply to \"254?\""));
}

// A stand-in avrdude in `folder` whose every run passes, or fails writing
// the flash, and firmware files beside it.
void avrFolder(const std::filesystem::path& folder, bool flashFails) {
    std::filesystem::create_directories(folder);
    // With flashFails, any call whose arguments contain "flash:w:" exits 1; every other call, and
    // every call when flashFails is false, exits 0.
    writeFile(folder / "avrdude", std::string("#!/bin/sh\n") +
                                      (flashFails ? "case \"$*\" in *flash:w:*) exit 1;; esac\n" : "") +
                                      "exit 0\n");
    // Setting owner_all replaces all other permission bits and makes the script executable by the
    // test's user.
    std::filesystem::permissions(folder / "avrdude", std::filesystem::perms::owner_all);
    writeFile(folder / "fw.hex", ":00000001FF\n");
    writeFile(folder / "fw.eep", ":00000001FF\n");
}

// Which runs leave a record, what they count as, and the verdict, the step
// and the cause it carries; each record follows its started line.
TEST(VornctlRecord, OnlyRunsThatWorkedOnABoardLeaveARecordWithATrueVerdict) {
    TempFolder dir;
    avrFolder(dir / "ok", false);
    avrFolder(dir / "bad", true);
    // An empty file serves both as a log for report and as a table that normalize gets, whose exit
    // code is left unchecked.
    writeFile(dir / "other.jsonl", "");
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        // exitCode -1 means the exit code is not checked.
        const char* counts;  // nullptr: no record, no started line
        const char* verdict;
        const char* failedStep;
        const char* cause;
        int errorCount;
        bool noAvrdude = false;  // no avrdude in the folder nor on PATH
    };
    const std::string ok = (dir / "ok").string(), bad = (dir / "bad").string();
    // Production files without avrdude.
    const std::filesystem::path bare = dir / "bare";
    std::filesystem::create_directories(bare);
    for (const char* n : {"fpga_5A2C0017.bit", "dsp_rev.bin", "vorn_midi.dat", "fir_coeff.dat",
                          "taper_levels1.dat", "taper_levels2.dat", "taper_levels3.dat",
                          "taper_levels4.dat"})
        writeFile(bare / n, "x");
    // Copied under the names the production and ISP cases ask for.
    std::filesystem::copy_file(dir / "ok" / "fw.hex", bare / "vornfw.hex");
    std::filesystem::copy_file(dir / "ok" / "fw.eep", bare / "vornfw.eep");
    writeFile(bare / "avrdude.conf", "#\n");
    const std::vector<Case> cases = {
        {{"adapters"}, 0, nullptr, nullptr, nullptr, nullptr, 0},
        {{"report", (dir / "other.jsonl").string()}, 0, nullptr, nullptr, nullptr, nullptr, 0},
        {{"table", "normalize", (dir / "other.jsonl").string(), (dir / "out.csv").string()}, -1,
         nullptr, nullptr, nullptr, nullptr, 0},
        {{"info", "--timeout", "0"}, 2, nullptr, nullptr, nullptr, nullptr, 0},
        {{"query", "abc"}, 2, nullptr, nullptr, nullptr, nullptr, 0},
        {{"test-port", "9"}, 2, nullptr, nullptr, nullptr, nullptr, 0},
        {{"--sim", "bogus=1", "query", "254"}, 2, nullptr, nullptr, nullptr, nullptr, 0},
        {{"--sim", "adapters=0", "query", "254"}, 3, nullptr, nullptr, nullptr, nullptr, 0},
        {{"query", "254"}, 0, "check", "passed", nullptr, nullptr, 0},
        {{"test-port", "3"}, 0, "check", "passed", nullptr, nullptr, 0},
        {{"info"}, 0, "check", "passed", nullptr, nullptr, 0},
        {{"--sim", "no_hash=1", "info", "--reload"}, 4, "check", "failed", "readout", "time-out", 1},
        {{"--sim", "fpga=00000000,fpga_after_update=00000000", "fpga-update"}, 6, "board", "failed",
         "FPGA update", "board error", 1},
        {{"avr", "isp", "fw.hex", "--diamex", "5", "--folder", ok}, 0, "board", "passed", nullptr,
         nullptr, 0},
        {{"--sim", "no_hash=1", "avr", "isp", "fw.hex", "--diamex", "5", "--folder", ok}, 4, "board",
         "failed", "readout after", "time-out", 1},
        {{"avr", "isp", "fw.hex", "--diamex", "5", "--folder", bad}, 9, "board", "failed",
         "ISP programming", "programming failed", 1},
        // One fault, counted once (the jobs count it; the exit names it).
        {{"production", "vornfw.hex", "--diamex", "5", "--yes", "--folder", bare.string()}, 7,
         "board", "failed", "production run", "file error", 1, true},
        // Never started: no record.
        {{"avr", "isp", "fw.hex", "--diamex", "5", "--folder", bare.string()}, 7, nullptr, nullptr,
         nullptr, nullptr, 0, true},
    };
    for (const Case& c : cases) {
        std::string name;
        for (const auto& a : c.args) name += a + " ";
        SCOPED_TRACE(name);
        const std::filesystem::path log = dir / "log.jsonl";
        // The log is removed before each case, so the counts below are that case's lines alone.
        std::filesystem::remove(log);
        std::vector<std::string> args = {"--driver", "sim", "--virtual-time", "--record", log.string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // PATH is saved and restored right after the run, so the change for a noAvrdude case never
        // reaches later cases or tests; an unset PATH comes back as an empty one.
        const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
        if (c.noAvrdude) setenv("PATH", (dir / "bare").c_str(), 1);
        const ProgramRun r = vornctl(args);
        setenv("PATH", path.c_str(), 1);
        if (c.exitCode >= 0) {
            EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        }
        const auto recs = records(log);
        const auto started = logLines(log, true);
        // A case without counts must leave neither a record nor a started line.
        if (!c.counts) {
            EXPECT_TRUE(recs.empty());
            EXPECT_TRUE(started.empty());
            continue;
        }
        ASSERT_EQ(recs.size(), 1u);
        ASSERT_EQ(started.size(), 1u);
        const QJsonObject& rec = recs[0];
        EXPECT_EQ(started[0]["kind"].toString(), "vorn board job started");
        // The shared id and start time are what tie a started line to its record.
        EXPECT_EQ(started[0]["id"], rec["id"]);
        EXPECT_EQ(started[0]["started"], rec["started"]);
        EXPECT_EQ(started[0]["counts"].toString(), c.counts);
        EXPECT_EQ(rec["counts"].toString(), c.counts);
        EXPECT_EQ(rec["format"].toInt(), 2);
        EXPECT_EQ(rec["verdict"].toString(), c.verdict) << r.err;
        // The failed step and cause are checked only where the case names them; passed runs skip
        // this.
        if (c.failedStep) {
            EXPECT_EQ(rec["failedStep"].toString(), c.failedStep) << r.err;
            EXPECT_EQ(rec["cause"].toString(), c.cause);
        }
        // Step names must carry no leading or trailing spaces.
        for (const QString& step : stepNames(rec)) EXPECT_EQ(step, step.trimmed());
        EXPECT_EQ(rec["errorCount"].toInt(), c.errorCount) << rec["lastError"].toString().toStdString();
    }
}

// A log that takes no writes (here: a link to a full device) keeps the run's
// lines aside; the next run with that log, once it takes writes, writes them
// first, each once.
TEST(VornctlRecord, LinesTheLogCouldNotTakeAreWrittenByTheNextRunOnce) {
    TempFolder dir;
    const std::string dataHome = (dir / "data").string();
    const char* oldHome = std::getenv("XDG_DATA_HOME");
    const std::string savedHome = oldHome ? oldHome : "";
    // The user data home is pointed into the test folder, so whatever the runs keep there belongs
    // to this test and goes with the folder; it is restored at the end.
    setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
    const std::filesystem::path log = dir / "log.jsonl";
    // Writes to /dev/full fail with "no space", so the first run cannot write its lines to this
    // log.
    std::filesystem::create_symlink("/dev/full", log);
    const std::vector<std::string> base = {"--driver", "sim", "--virtual-time", "--record", log.string()};
    auto run = [&](std::vector<std::string> more) {
        std::vector<std::string> args = base;
        args.insert(args.end(), more.begin(), more.end());
        return vornctl(args);
    };
    const ProgramRun first = run({"query", "254"});
    // The query itself works on the simulated board; exit code 7 comes from the log that took no
    // writes.
    EXPECT_EQ(first.exitCode, 7);
    EXPECT_NE(first.err.find("the record is kept"), std::string::npos) << first.err;

    // The link is replaced by an empty regular file that does take writes.
    std::filesystem::remove(log);
    writeFile(log, "");
    EXPECT_EQ(run({"query", "253"}).exitCode, 0);
    // "adapters" leaves no lines of its own, so the log must end with exactly the kept run of
    // "query 254" and the run of "query 253", each with its started line.
    EXPECT_EQ(run({"adapters"}).exitCode, 0);
    const auto recs = records(log);
    const auto started = logLines(log, true);
    ASSERT_EQ(recs.size(), 2u);
    ASSERT_EQ(started.size(), 2u);
    // The kept record comes first, ahead of the second run's own lines.
    EXPECT_EQ(recs[0]["job"].toString(), "query");
    EXPECT_TRUE(recs[0]["command"].toArray().contains("254"));
    EXPECT_EQ(started[0]["id"], recs[0]["id"]);
    EXPECT_EQ(started[1]["id"], recs[1]["id"]);
    // Different ids show that the kept lines were written once and not duplicated into the later
    // run.
    EXPECT_NE(recs[0]["id"], recs[1]["id"]);
    if (oldHome) setenv("XDG_DATA_HOME", savedHome.c_str(), 1);
    else unsetenv("XDG_DATA_HOME");
}

// A run killed outright once it began on the board leaves its started line,
// which the report shows as ended without a verdict.
TEST(VornctlRecord, ARunKilledOnTheBoardLeavesItsStartedLine) {
    TempFolder dir;
    const std::string log = (dir / "station.jsonl").string();
    const std::string trace = (dir / "wire.txt").string();
    RunOptions o;
    // Polled by the runner: once "253?" was sent, the run is working on the board.
    o.actWhen = [&] { return readFile(trace).find(" TX 253?") != std::string::npos; };
    // SIGKILL cannot be caught, so the run never writes its record; only the started line written
    // earlier remains.
    o.act = [](pid_t pid) { kill(pid, SIGKILL); };
    const ProgramRun r = vornctl(
        {"--driver", "sim", "--sim", "silent=1", "--trace", trace, "--record", log, "ready"}, o);
    // The runner reports a killed process with exit code -1.
    EXPECT_EQ(r.exitCode, -1);
    EXPECT_TRUE(records(log).empty());
    const auto started = logLines(log, true);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0]["job"].toString(), "ready");
    EXPECT_EQ(started[0]["counts"].toString(), "check");
    // Without --index, the first simulated adapter is used, whose serial is VORN0001.
    EXPECT_EQ(started[0]["adapter"].toObject()["serial"].toString(), "VORN0001");
}

TEST(VornctlRecord, ALogThatCannotBeWrittenStopsTheRunBeforeTheBoard) {
    TempFolder dir;
    const std::string trace = (dir / "trace.txt").string();
    const ProgramRun r = vornctl({"--driver", "sim", "--trace", trace, "--record",
                                  (dir / "no/log.jsonl").string(), "set", "65", "2"});
    EXPECT_EQ(r.exitCode, 7);
    EXPECT_NE(r.err.find("cannot write the record"), std::string::npos) << r.err;
    // An empty trace shows the record's failure stopped the run before anything went to the board.
    EXPECT_FALSE(traceSentAnything(trace)) << readFile(trace);
}

TEST(VornctlRecord, AnInterruptedRunEndsCleanlyWithItsRecord) {
    TempFolder dir;
    const std::string log = (dir / "station.jsonl").string();
    const std::string trace = (dir / "wire.txt").string();
    RunOptions o;
    // Interrupted in its ready wait: once it asked the silent board.
    o.actWhen = [&] { return readFile(trace).find(" TX 253?") != std::string::npos; };
    o.act = [](pid_t pid) { kill(pid, SIGINT); };
    const ProgramRun r = vornctl(
        {"--driver", "sim", "--sim", "silent=1", "--trace", trace, "--record", log, "ready"}, o);
    // 130 is 128 plus the signal number of SIGINT, the usual exit code of a process interrupted
    // this way.
    EXPECT_EQ(r.exitCode, 130) << r.err;
    EXPECT_NE(r.err.find("interrupted"), std::string::npos) << r.err;
    const auto recs = records(log);
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0]["result"].toString(), "cancelled");
    EXPECT_EQ(recs[0]["lastError"].toString(), "CancelErr");
}

TEST(VornctlTrace, BothDirectionsTimestampedWithControlBytesVisibleAndAppended) {
    TempFolder dir;
    const std::string trace = (dir / "wire.txt").string();
    // In virtual time: in real time a busy machine may stall the reader in
    // the middle of a reply for longer than the trace's gap, which rightly
    // cuts the entry there.
    EXPECT_EQ(vornctl({"--driver", "sim", "--virtual-time", "--trace", trace, "query", "253"}).exitCode, 0);
    // The second run uses the "--trace=" form and must append to the same file rather than
    // replacing it.
    EXPECT_EQ(vornctl({"--driver", "sim", "--virtual-time", "--trace=" + trace, "send", "RLD"}).exitCode, 0);
    const auto got = lines(readFile(trace));
    const std::regex header(R"(# wire trace of vornctl \(pid \d+\) opened .*)");
    // Each entry is optional padding, seconds with six decimals, the direction, and the data.
    const std::regex entry(R"( *\d+\.\d{6} (TX|RX) .+)");
    size_t headers = 0;
    for (const auto& l : got) {
        if (std::regex_match(l, header)) {
            ++headers;
            continue;
        }
        EXPECT_TRUE(std::regex_match(l, entry)) << l;
    }
    // Two headers, one from each run, show that the second run appended to the trace.
    EXPECT_EQ(headers, 2u);
    const std::string text = readFile(trace);
    // Control bytes appear as escapes, so the CR at the end of the query is written as the two
    // characters \r.
    EXPECT_NE(text.find(" TX 253?\\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" RX 253=1 ready\\r\n"), std::string::npos) << text;
    // A printed line with its CR LF is one entry.
    EXPECT_NE(text.find(" RX Vorn5 reloading\\r\\n\n"), std::string::npos) << text;

    // No virtual time here: the run ends before the board, because the trace folder does not exist
    // and the trace cannot be opened, giving exit code 7.
    const ProgramRun bad =
        vornctl({"--driver", "sim", "--trace", (dir / "no/wire.txt").string(), "ready"});
    EXPECT_EQ(bad.exitCode, 7);
    EXPECT_NE(bad.err.find("cannot write the wire trace"), std::string::npos) << bad.err;
}

}  // namespace
}  // namespace vorn::clitest
