// What the window writes to the production log is what the board did: a
// readout cancelled or cut short, an upload the board refused and a write
// avrdude failed are no passes; versions never read are not recorded; a
// readout is a check, not a board; every job leaves a started line before
// its record; and a record the log cannot take waits, shown as pending,
// until the log takes it, exactly once. On the simulated board in virtual
// time (the stand-in programmer; the real avrdude in
// boards_log_server_test.cpp).
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTreeWidget>

#include "finalize/production_log.h"
#include "finalize/record_writer.h"
#include "tests/finalize/avr_files.h"
#include "tests/support/wait_until.h"
#include "tests/finalize/window_fixture.h"

namespace vorn::finalize::test {
namespace {

class RecordTruthTest : public FinalizeWindowTest {
  protected:
    QString logPath() { return productionLogIn(folder.path()); }
    // Every line of the log, started lines and records.
    std::vector<QJsonObject> logLines() {
        std::vector<QJsonObject> out;
        QFile f(logPath());
        if (!f.open(QIODevice::ReadOnly)) return out;
        for (const QByteArray& line : f.readAll().split('\n')) {
            if (line.isEmpty()) continue;
            QJsonParseError e{};
            out.push_back(QJsonDocument::fromJson(line, &e).object());
            EXPECT_EQ(e.error, QJsonParseError::NoError) << line.toStdString();
        }
        return out;
    }
    std::vector<QJsonObject> records() {
        std::vector<QJsonObject> out;
        for (const QJsonObject& o : logLines())
            if (!isStartedLine(o)) out.push_back(o);
        return out;
    }
    QTreeWidget& list() { return *f().BoardsList; }
    QString today() { return window->boardsTodayText(); }
    QString rowVerdict(int i) { return list().topLevelItem(i)->text(5); }
    static QString steps(const QJsonObject& r) {
        QStringList s;
        for (const auto& v : r["steps"].toArray())
            s << v.toObject()["step"].toString() + "=" + v.toObject()["result"].toString();
        return s.join(", ");
    }
    void uploadCore() {
        QFile core(folder.filePath("core.dat"));
        ASSERT_TRUE(core.open(QIODevice::WriteOnly));
        core.write(QByteArray(64, '\x11'));
        core.close();
        prompter->answerFile(core.fileName());
        f().ButtonUpStream->click();
    }
    // Production files and a programmer that probes well; `writeFails`: it
    // fails writing the flash.
    void readyForProduction(bool writeFails) {
        writeProductionFiles(folder.path());
        writeFirmware(folder.path(), "Vornmk3_expander_b.hex", makeFirmware(64, 8, 2));
        copyAvrdudeConf(folder.path());
        installStandInAvrdude(folder.path());
        if (writeFails) {
            QFile f(QDir(folder.path()).filePath("avrdude"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write("#!/bin/sh\ncase \"$*\" in *flash:w:*) exit 1;; esac\nexit 0\n");
        }
        f().ProductionMode1->trigger();
        f().dd_FirmwareType->setCurrentText("Vornmk3_expander_b.hex");
    }
};

TEST_F(RecordTruthTest, EachVerdictIsWhatTheBoardDid) {
    struct Case {
        const char* name;
        const char* knobs;
        std::function<void()> run;
        const char* job;
        const char* verdict;
        const char* failedStep;  // nullptr: none recorded
        const char* cause;
        const char* today;
        int errorCount = -1;  // -1: not looked at
    };
    const std::vector<Case> cases = {
        {"Device cancelled in its readout", "slow=400",
         [this] {
             onPump = [this] {
                 if (window->jobs().cancelRequested == 0 && board().commandCount("RLD") > 0)
                     f().BtnCancel->click();
             };
             clickDevice();
         },
         "readout", "cancelled", nullptr, nullptr, "Today: 0 passed, 0 failed, 1 check"},
        {"Device readout that never ends", "no_hash=1", [this] { clickDevice(); }, "readout",
         "failed", "readout", "time-out", "Today: 0 passed, 0 failed, 1 check"},
        {"upload the board refused", "upload_timeout=0",
         [this] {
             connectBoard();
             uploadCore();
         },
         "upload", "failed", "upload", "refused", "Today: 0 passed, 1 failed, 1 check"},
        {"test-port selection", "",
         [this] {
             connectBoard();
             f().ComboBox1->setCurrentIndex(3);
             emit f().ComboBox1->activated(3);
         },
         "test port", "passed", nullptr, nullptr, "Today: 0 passed, 0 failed, 2 checks"},
        {"Device then Finalize", "",
         [this] {
             connectBoard();
             f().BtnFinalize->click();
         },
         "finalize", "passed", nullptr, nullptr, "Today: 1 passed, 0 failed, 1 check"},
        {"production run whose flash write fails", "",
         [this] {
             connectBoard();
             readyForProduction(true);
             f().ProdProg->click();
         },
         "production run", "failed", "ISP write", "not programmed",
         "Today: 0 passed, 1 failed, 1 check", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(logPath());
        start(c.knobs);
        c.run();
        onPump = nullptr;
        const auto recs = records();
        ASSERT_FALSE(recs.empty());
        const QJsonObject& r = recs.back();
        EXPECT_EQ(r["job"].toString(), c.job);
        EXPECT_EQ(r["verdict"].toString(), c.verdict) << steps(r).toStdString();
        if (c.failedStep) {
            EXPECT_EQ(r["failedStep"].toString(), c.failedStep) << steps(r).toStdString();
            EXPECT_EQ(r["cause"].toString(), c.cause);
        } else {
            EXPECT_FALSE(r.contains("failedStep"));
        }
        // What a readout did not read to its end is not the board's.
        if (std::string(c.verdict) == "cancelled") {
            EXPECT_FALSE(r.contains("versionsAfter"))
                << QJsonDocument(r).toJson().toStdString() << console().join("\n").toStdString();
        }
        if (c.errorCount >= 0) {
            EXPECT_EQ(r["errorCount"].toInt(), c.errorCount);
        }
        EXPECT_EQ(today().toStdString(), c.today);
        EXPECT_TRUE(rowVerdict(list().topLevelItemCount() - 1).startsWith(c.verdict));
        TearDown();
    }
}

TEST_F(RecordTruthTest, OnlyAScanCoreReadFromTheBoardIsRecorded) {
    start("core=5");
    connectBoard();
    // Device reads no scan core: the window's start value is not the board's.
    ASSERT_EQ(records().size(), 1u);
    EXPECT_FALSE(records()[0]["versionsAfter"].toObject().contains("scanCore"));
    EXPECT_EQ(records()[0]["versionsAfter"].toObject()["firmware"].toString(), "3.62");

    f().BtnRefresh->click();
    const auto recs = records();
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_FALSE(recs[1]["versionsBefore"].toObject().contains("scanCore"));
    EXPECT_EQ(recs[1]["versionsAfter"].toObject()["scanCore"].toString(), "5");
}

TEST_F(RecordTruthTest, EveryJobLeavesAStartedLineBeforeItsRecord) {
    start();
    connectBoard();
    f().BtnFinalize->click();
    const auto lines = logLines();
    ASSERT_EQ(lines.size(), 4u);
    const char* counts[] = {"check", "board"};
    for (int i = 0; i < 2; ++i) {
        const QJsonObject& s = lines[size_t(2 * i)];
        const QJsonObject& r = lines[size_t(2 * i + 1)];
        EXPECT_EQ(s["kind"].toString(), "vorn board job started");
        EXPECT_EQ(s["format"].toInt(), 2);
        EXPECT_EQ(r["format"].toInt(), 2);
        EXPECT_EQ(s["id"].toString().size(), 36);
        EXPECT_EQ(s["id"], r["id"]);
        EXPECT_EQ(s["started"], r["started"]);
        EXPECT_EQ(s["job"], r["job"]);
        EXPECT_EQ(s["counts"].toString(), counts[i]);
        EXPECT_EQ(r["counts"].toString(), counts[i]);
        EXPECT_EQ(s["program"].toString(), "vorn_finalize");
        EXPECT_FALSE(s["host"].toString().isEmpty());
        EXPECT_EQ(s["adapter"].toObject()["serial"].toString(), "VORN0001");
    }
    EXPECT_NE(lines[0]["id"], lines[2]["id"]);
}

// A job that ends before it touches the board (no file chosen for the boot
// loader) leaves neither a record nor a started line.
TEST_F(RecordTruthTest, AJobThatNeverStartedLeavesNoLine) {
    start();
    connectBoard();
    installStandInAvrdude(folder.path());
    prompter->answerFile(std::nullopt);
    f().UpdateAVR1->trigger();
    EXPECT_EQ(logLines().size(), 2u);
    EXPECT_EQ(list().topLevelItemCount(), 1);
}

// The log replaced by a folder, then put back: nothing the window showed is
// missing from the log, and nothing is in it twice.
TEST_F(RecordTruthTest, ARecordTheLogCouldNotTakeWaitsAndIsWrittenOnce) {
    ASSERT_TRUE(QDir(folder.path()).mkdir(QLatin1String(productionLogName)));
    start();
    connectBoard();
    f().BtnRefresh->click();
    ASSERT_EQ(list().topLevelItemCount(), 2);
    EXPECT_TRUE(rowVerdict(0).endsWith("(pending)")) << rowVerdict(0).toStdString();
    EXPECT_TRUE(rowVerdict(1).endsWith("(pending)"));
    EXPECT_TRUE(today().contains(": Is a directory; 4 lines wait to be written"))
        << today().toStdString();

    ASSERT_TRUE(QDir(folder.path()).rmdir(QLatin1String(productionLogName)));
    f().BtnRefresh->click();
    ASSERT_EQ(list().topLevelItemCount(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(rowVerdict(i), "passed");
    EXPECT_EQ(today(), "Today: 0 passed, 0 failed, 3 checks");
    QStringList ids;
    for (const QJsonObject& o : logLines())
        ids << o["id"].toString() + (isStartedLine(o) ? "s" : "r");
    EXPECT_EQ(ids.size(), 6);
    EXPECT_EQ(ids.removeDuplicates(), 0);

    // Not taken when the window closed: the next start writes it, and lists it.
    QFile::remove(logPath());
    ASSERT_TRUE(QDir(folder.path()).mkdir(QLatin1String(productionLogName)));
    f().BtnRefresh->click();
    TearDown();
    ASSERT_TRUE(QDir(folder.path()).rmdir(QLatin1String(productionLogName)));
    start();
    const auto lines = logLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(isStartedLine(lines[0]));
    EXPECT_EQ(lines[1]["job"].toString(), "readout");
    ASSERT_EQ(list().topLevelItemCount(), 1);
    EXPECT_EQ(rowVerdict(0), "passed");
    EXPECT_EQ(today(), "Today: 0 passed, 0 failed, 1 check");
    EXPECT_TRUE(RecordWriter(logPath()).kept().isEmpty());
}

// Once the log takes writes again, what waits goes in without another job.
TEST_F(RecordTruthTest, WaitingLinesGoInOnceTheLogTakesWritesWithoutAnotherJob) {
    ASSERT_TRUE(QDir(folder.path()).mkdir(QLatin1String(productionLogName)));
    start();
    window->pendingRetryMs = 20;
    connectBoard();
    ASSERT_EQ(rowVerdict(0), "passed (pending)");
    ASSERT_TRUE(QDir(folder.path()).rmdir(QLatin1String(productionLogName)));
    // The retry runs on the window's real timer.
    ASSERT_TRUE(waitUntil("the waiting record written", [&] {
        QCoreApplication::processEvents();
        return rowVerdict(0) == "passed";
    }));
    EXPECT_EQ(logLines().size(), 2u);
    EXPECT_EQ(today(), "Today: 0 passed, 0 failed, 1 check");
}

// Still not taken at the next start: listed as waiting, not lost.
TEST_F(RecordTruthTest, ARecordStillWaitingAtTheNextStartIsListedAsPending) {
    ASSERT_TRUE(QDir(folder.path()).mkdir(QLatin1String(productionLogName)));
    start();
    connectBoard();
    TearDown();
    start();
    ASSERT_EQ(list().topLevelItemCount(), 1);
    EXPECT_EQ(rowVerdict(0), "passed (pending)");
    EXPECT_TRUE(today().contains("Is a directory; 2 lines wait to be written"))
        << today().toStdString();
    ASSERT_TRUE(QDir(folder.path()).rmdir(QLatin1String(productionLogName)));
    connectBoard();
    EXPECT_EQ(records().size(), 2u);
    EXPECT_EQ(logLines().size(), 4u);
    EXPECT_EQ(rowVerdict(0), "passed");
    EXPECT_EQ(rowVerdict(1), "passed");
}

}  // namespace
}  // namespace vorn::finalize::test
