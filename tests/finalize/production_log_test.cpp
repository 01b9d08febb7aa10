// The production log's file: records appended one a line, read back in
// order; a run killed in the middle of an append (the log cut at any byte of
// its last line), a disk that refuses the record, and lines that are no
// record of ours.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "finalize/board_record.h"
#include "finalize/production_log.h"
#include "finalize/record_writer.h"

namespace vorn::finalize::test {
namespace {

QByteArray recordLine(const QString& serial, Verdict v) {
    BoardRecord r;
    r.start(QStringLiteral("vorn_finalize"), QStringLiteral("finalize"));
    r.setAdapter(0, serial, QStringLiteral("Vorn USB Extension"));
    r.addStep(QStringLiteral("readout"), QStringLiteral("ok"), 1234.5);
    r.finish(v, v == Verdict::Failed ? QStringLiteral("readout") : QString(),
             v == Verdict::Failed ? QStringLiteral("time-out") : QString());
    return r.line();
}

struct Read {
    QStringList serials;
    LogReadCounts counts;
    bool ok = false;
};

Read readAll(const QString& path) {
    Read r;
    QString error;
    r.ok = readLog(path, [&](const QJsonObject& o) {
        r.serials << o[QStringLiteral("adapter")].toObject()[QStringLiteral("serial")].toString();
    }, r.counts, error);
    return r;
}

void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

TEST(ProductionLog, AKilledAppendLeavesEveryEarlierRecordReadable) {
    QTemporaryDir dir;
    const QString log = productionLogIn(dir.path());
    QString error;
    ASSERT_TRUE(appendToLog(log, recordLine("A1", Verdict::Passed), error)) << error.toStdString();
    ASSERT_TRUE(appendToLog(log, recordLine("A2", Verdict::Failed), error)) << error.toStdString();
    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray earlier = f.readAll();
    f.close();
    // Two lines, each ended, nothing between them.
    EXPECT_EQ(earlier.count('\n'), 2);
    EXPECT_TRUE(earlier.endsWith("}\n"));
    EXPECT_FALSE(earlier.contains("\n\n"));
    const QByteArray last = recordLine("A3", Verdict::Passed) + '\n';

    // Cut at every byte of the last line: the two before it are always read,
    // the torn one is reported, never taken for a record.
    for (qsizetype cut = 0; cut <= last.size(); ++cut) {
        SCOPED_TRACE(cut);
        writeBytes(log, earlier + last.left(cut));
        const Read r = readAll(log);
        ASSERT_TRUE(r.ok);
        const bool whole = cut >= last.size() - 1;  // only its line end missing
        EXPECT_EQ(r.serials, whole ? QStringList({"A1", "A2", "A3"}) : QStringList({"A1", "A2"}));
        EXPECT_EQ(r.counts.tornLast, cut > 0 && !whole);
        EXPECT_EQ(r.counts.unreadable, 0);
    }
    // The next record after a crash starts a line of its own.
    for (const qsizetype cut : {qsizetype(0), last.size() / 2, last.size() - 1}) {
        SCOPED_TRACE(cut);
        writeBytes(log, earlier + last.left(cut));
        ASSERT_TRUE(appendToLog(log, recordLine("B", Verdict::Passed), error));
        const Read after = readAll(log);
        const bool torn = cut == last.size() / 2;
        EXPECT_EQ(after.serials, torn ? QStringList({"A1", "A2", "B"})
                                      : cut == 0 ? QStringList({"A1", "A2", "B"})
                                                 : QStringList({"A1", "A2", "A3", "B"}));
        EXPECT_EQ(after.counts.unreadable, torn ? 1 : 0);
        EXPECT_FALSE(after.counts.tornLast);
    }
}

TEST(ProductionLog, LinesThatAreNoRecordAreSkippedAndCounted) {
    QTemporaryDir dir;
    const QString log = dir.filePath("mixed.jsonl");
    QJsonObject newer = QJsonDocument::fromJson(recordLine("N", Verdict::Passed)).object();
    newer["format"] = 7;
    newer["somethingNew"] = QJsonObject{{"x", 1}};
    writeBytes(log, recordLine("A", Verdict::Passed) + "\n" +
                        "not json at all\n"
                        "\n"
                        "{\"record\":\"something else\",\"started\":\"2026-01-01\",\"verdict\":\"passed\"}\n"
                        "[1,2,3]\n" +
                        QJsonDocument(newer).toJson(QJsonDocument::Compact) + "\n" +
                        recordLine("B", Verdict::Cancelled) + "\n");
    const Read r = readAll(log);
    EXPECT_EQ(r.serials, QStringList({"A", "N", "B"}));
    EXPECT_EQ(r.counts.unreadable, 3);
    EXPECT_EQ(r.counts.newer, 1);
    EXPECT_FALSE(r.counts.tornLast);
    EXPECT_EQ(r.counts.problems(),
              "3 lines unreadable, 1 record of a newer format read in part");
}

TEST(ProductionLog, ALogThatCannotBeWrittenSaysWhy) {
    QString error;
    // A disk that is full takes nothing.
    EXPECT_FALSE(appendToLog("/dev/full", "{}", error));
    EXPECT_EQ(error, "cannot write the record /dev/full: No space left on device");
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir("log.jsonl"));
    EXPECT_FALSE(appendToLog(dir.filePath("log.jsonl"), "{}", error));
    EXPECT_TRUE(error.startsWith("cannot write the record ")) << error.toStdString();
    EXPECT_TRUE(error.endsWith(": Is a directory")) << error.toStdString();
}

// Lines a log could not take wait beside it and reach it, each exactly once,
// with the next write it takes: also lines the log got part of, and a kept
// line the log holds already (a run ended between writing it and forgetting
// it).
TEST(RecordWriter, EveryLineReachesTheLogExactlyOnce) {
    QTemporaryDir dir;
    const QString log = dir.filePath("log.jsonl");
    const QString keep = dir.filePath("kept");
    QString error;
    ASSERT_TRUE(QDir(dir.path()).mkdir("log.jsonl"));
    RecordWriter w(log, keep);
    const QByteArray a = recordLine("A", Verdict::Passed), b = recordLine("B", Verdict::Failed),
                     c = recordLine("C", Verdict::Passed);
    EXPECT_FALSE(w.write(a, error));
    EXPECT_TRUE(error.endsWith(": Is a directory")) << error.toStdString();
    EXPECT_FALSE(w.write(b, error));
    EXPECT_EQ(w.kept(), QList<QByteArray>({a, b}));
    EXPECT_EQ(w.keptIds(), QStringList({lineId(a), lineId(b)}));
    // Another writer of the same log (the next start) sees them.
    EXPECT_EQ(RecordWriter(log, keep).kept().size(), 2);

    ASSERT_TRUE(QDir(dir.path()).rmdir("log.jsonl"));
    error.clear();
    EXPECT_TRUE(w.write(c, error)) << error.toStdString();
    EXPECT_TRUE(w.kept().isEmpty());
    EXPECT_EQ(readAll(log).serials, QStringList({"A", "B", "C"}));

    // A kept line the log took already is not written again.
    const QByteArray d = recordLine("D", Verdict::Passed);
    ASSERT_TRUE(appendToLog(log, d, error));
    writeBytes(keep + "/" + QFileInfo(w.keepFile()).fileName(), d + "\n");
    EXPECT_EQ(w.kept().size(), 1);
    EXPECT_TRUE(w.retry(error));
    EXPECT_TRUE(w.kept().isEmpty());
    EXPECT_EQ(readAll(log).serials, QStringList({"A", "B", "C", "D"}));
    EXPECT_EQ(readAll(log).counts.unreadable, 0);
    // Nothing kept, nothing to do.
    EXPECT_TRUE(w.retry(error));
}

TEST(BoardRecord, AStartedLineNamesTheJobItsRecordCloses) {
    BoardRecord r;
    r.start("vornctl", "production", Counts::Board);
    r.setAdapter(1, "VORN0002", "Vorn USB Extension");
    const QJsonObject s = QJsonDocument::fromJson(r.startedLine()).object();
    r.finish(Verdict::Cancelled);
    const QJsonObject o = QJsonDocument::fromJson(r.line()).object();
    EXPECT_EQ(s["kind"].toString(), "vorn board job started");
    EXPECT_EQ(s["id"], o["id"]);
    EXPECT_EQ(s["started"], o["started"]);
    EXPECT_EQ(s["counts"].toString(), "board");
    EXPECT_EQ(s["adapter"].toObject()["serial"].toString(), "VORN0002");
    EXPECT_EQ(o["format"].toInt(), 2);
    EXPECT_TRUE(isStartedLine(s));
    EXPECT_FALSE(isBoardRecord(s));
    BoardRecord next;
    next.start("vornctl", "info", Counts::Check);
    EXPECT_NE(next.id(), r.id());
    EXPECT_EQ(QJsonDocument::fromJson(next.startedLine()).object()["adapter"], QJsonValue::Null);
}

TEST(BoardRecord, AFileIsRecordedWithItsDigestOrAsUnreadable) {
    QTemporaryDir dir;
    writeBytes(dir.filePath("fw.hex"), "abc");
    BoardRecord r;
    r.start("vorn_finalize", "production run");
    EXPECT_TRUE(r.addFile("flash", dir.filePath("fw.hex")));
    EXPECT_FALSE(r.addFile("eeprom", dir.filePath("fw.eep")));
    r.finish(Verdict::Passed);
    const QJsonObject o = QJsonDocument::fromJson(r.line()).object();
    const QJsonArray files = o["files"].toArray();
    ASSERT_EQ(files.size(), 2);
    EXPECT_EQ(files[0].toObject()["sha256"].toString(),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(files[0].toObject()["bytes"].toInt(), 3);
    EXPECT_TRUE(files[1].toObject()["sha256"].isNull());
    EXPECT_EQ(o["verdict"].toString(), "passed");
    EXPECT_FALSE(o.contains("failedStep"));
    // The bench's day and time of day, with the offset from UTC.
    EXPECT_TRUE(QDateTime::fromString(o["started"].toString(), Qt::ISODateWithMs).isValid());
    EXPECT_GE(o["ended"].toString(), o["started"].toString());
}

}  // namespace
}  // namespace vorn::finalize::test
