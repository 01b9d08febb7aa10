// The run record (one JSON line a run, appended), the wire trace, and an
// interrupted run that still leaves its record.

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <regex>

#include "tests/cli/vornctl_runner.h"

namespace vorn::clitest {
namespace {

std::vector<QJsonObject> records(const std::filesystem::path& log) {
    std::vector<QJsonObject> out;
    for (const std::string& line : lines(readFile(log))) {
        QJsonParseError err{};
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(line), &err);
        EXPECT_EQ(err.error, QJsonParseError::NoError) << line;
        out.push_back(doc.object());
    }
    return out;
}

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

    const ProgramRun up = vornctl({"--driver", "sim", "--sim", "adapters=2", "--index", "1",
                                   "--record", log, "upload", (dir / "core.dat").string()});
    EXPECT_EQ(up.exitCode, 0) << up.err;
    const ProgramRun silent =
        vornctl({"--driver", "sim", "--sim", "silent=1", "query", "254", "--record", log});
    EXPECT_EQ(silent.exitCode, 4);

    const auto recs = records(log);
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

TEST(VornctlRecord, ALogThatCannotBeWrittenStopsTheRunBeforeTheBoard) {
    TempFolder dir;
    const std::string trace = (dir / "trace.txt").string();
    const ProgramRun r = vornctl({"--driver", "sim", "--trace", trace, "--record",
                                  (dir / "no/log.jsonl").string(), "set", "65", "2"});
    EXPECT_EQ(r.exitCode, 7);
    EXPECT_NE(r.err.find("cannot write the record"), std::string::npos) << r.err;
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
    EXPECT_EQ(vornctl({"--driver", "sim", "--virtual-time", "--trace=" + trace, "send", "RLD"}).exitCode, 0);
    const auto got = lines(readFile(trace));
    const std::regex header(R"(# wire trace of vornctl \(pid \d+\) opened .*)");
    const std::regex entry(R"( *\d+\.\d{6} (TX|RX) .+)");
    size_t headers = 0;
    for (const auto& l : got) {
        if (std::regex_match(l, header)) {
            ++headers;
            continue;
        }
        EXPECT_TRUE(std::regex_match(l, entry)) << l;
    }
    EXPECT_EQ(headers, 2u);
    const std::string text = readFile(trace);
    EXPECT_NE(text.find(" TX 253?\\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" RX 253=1 ready\\r\n"), std::string::npos) << text;
    // A printed line with its CR LF is one entry.
    EXPECT_NE(text.find(" RX Vorn5 reloading\\r\\n\n"), std::string::npos) << text;

    const ProgramRun bad =
        vornctl({"--driver", "sim", "--trace", (dir / "no/wire.txt").string(), "ready"});
    EXPECT_EQ(bad.exitCode, 7);
    EXPECT_NE(bad.err.find("cannot write the wire trace"), std::string::npos) << bad.err;
}

}  // namespace
}  // namespace vorn::clitest
