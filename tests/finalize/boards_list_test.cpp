// Every board job of the window leaves exactly one record in the production
// log, with the verdict the operator was told; the Boards list shows today's
// records coloured by verdict, the status bar the day's count, a double-click
// the whole record. On the simulated board in virtual time (the stand-in
// programmer here; the real avrdude in boards_log_server_test.cpp).
#include <QAction>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QTreeWidget>

#include "tests/finalize/avr_files.h"
#include "finalize/board_record.h"
#include "finalize/production_log.h"
#include "tests/finalize/window_fixture.h"

namespace vorn::finalize::test {
namespace {

// Fixture over the window fixture. The base supplies start, connectBoard and TearDown. These
// helpers read the production log and the Boards list back, and prepare a production run.
class BoardsListTest : public FinalizeWindowTest {
protected:
    QString logPath() { return productionLogIn(folder.path()); }
    // Parses the whole log again on every call, so each use sees records written since the last
    // one. It also expects no unreadable line and no torn last line, so a passing test means the
    // log holds only whole records.
    std::vector<QJsonObject> records() {
        std::vector<QJsonObject> out;
        LogReadCounts counts;
        QString error;
        readLog(logPath(), [&](const QJsonObject& o) { out.push_back(o); }, counts, error);
        EXPECT_EQ(counts.unreadable, 0);
        EXPECT_FALSE(counts.tornLast);
        return out;
    }
    QTreeWidget& list() { return *f().BoardsList; }
    QString today() { return window->boardsTodayText(); }
    // Flattens the steps array into "step=result" strings. For example,
    // {"step":"readout","result":"ok"} becomes "readout=ok", so a step list compares with one
    // QStringList and prints readably in a failure message.
    static QStringList steps(const QJsonObject& r) {
        QStringList s;
        for (const auto& v : r["steps"].toArray())
            s << v.toObject()["step"].toString() + "=" + v.toObject()["result"].toString();
        return s;
    }
    void readyForProduction(int avrdudeExit = 0) {
        writeProductionFiles(folder.path());
        writeFirmware(folder.path(), "Vornmk3_expander_b.hex", makeFirmware(64, 8, 2));
        copyAvrdudeConf(folder.path());
        installStandInAvrdude(folder.path(), avrdudeExit);
        f().ProductionMode1->trigger();
        f().dd_FirmwareType->setCurrentText("Vornmk3_expander_b.hex");
    }
};

TEST_F(BoardsListTest, DeviceAndFinalizeEachLeaveOneRecordShownInTheList) {
    start();
    // Before any job the counts are zero, and "checks" is plural at zero.
    EXPECT_EQ(today(), "Today: 0 passed, 0 failed, 0 checks");
    connectBoard();
    // Device's own readout already leaves a record, with job "readout".
    ASSERT_EQ(records().size(), 1u);
    EXPECT_EQ(records()[0]["job"].toString(), "readout");
    EXPECT_EQ(records()[0]["verdict"].toString(), "passed");
    // Device finds a board: what the window showed before is not its state.
    EXPECT_FALSE(records()[0].contains("versionsBefore"));

    // Finalize adds its record after the readout's, so it is the second one.
    f().BtnFinalize->click();
    const auto recs = records();
    ASSERT_EQ(recs.size(), 2u);
    const QJsonObject& r = recs[1];
    EXPECT_EQ(r["record"].toString(), "vorn board job");
    EXPECT_EQ(r["program"].toString(), "vorn_finalize");
    EXPECT_EQ(r["job"].toString(), "finalize");
    EXPECT_EQ(r["verdict"].toString(), "passed");
    EXPECT_EQ(steps(r), QStringList({"readout=ok", "factory defaults=ok", "reverb DSP=ok"}));
    EXPECT_EQ(r["adapter"].toObject()["serial"].toString(), "VORN0001");
    EXPECT_EQ(r["versionsBefore"].toObject()["firmware"].toString(), "3.62");
    EXPECT_EQ(r["versionsAfter"].toObject()["fpga"].toString(), "5A2C0017");
    EXPECT_EQ(r["errorCount"].toInt(), 0);
    EXPECT_EQ(r["lastError"].toString(), "noErr");
    EXPECT_FALSE(r["host"].toString().isEmpty());
    // Durations in the host's time: the readout waits a second before it asks.
    EXPECT_GE(r["steps"].toArray()[0].toObject()["ms"].toDouble(), 1000.0);

    // The list has one row per record, in log order. Column 1 is the adapter serial, 2 the job, 3
    // the firmware before the job and 5 the verdict. A passed verdict is shown with a green
    // background.
    ASSERT_EQ(list().topLevelItemCount(), 2);
    QTreeWidgetItem* row = list().topLevelItem(1);
    EXPECT_EQ(row->text(1), "VORN0001");
    EXPECT_EQ(row->text(2), "finalize");
    EXPECT_EQ(row->text(3), "3.62");
    EXPECT_EQ(row->text(5), "passed");
    EXPECT_EQ(row->background(5).color(), QColor(0xc8, 0xf0, 0xc8));
    // Device's readout is a check of the board, Finalize finishes it.
    EXPECT_EQ(today(), "Today: 1 passed, 0 failed, 1 check");

    prompter->clearShown();
    // Emitting itemActivated stands in for the double-click. The prompter keeps the message box
    // text, which starts with "job: verdict".
    emit list().itemActivated(row, 0);
    ASSERT_EQ(prompter->messages().size(), 1);
    const QString shown = prompter->messages()[0];
    EXPECT_TRUE(shown.startsWith("finalize: passed\n")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("Adapter VORN0001 (Vorn USB Extension)")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("Step factory defaults: ok")) << shown.toStdString();
}

// One record a job, with the verdict and the step it failed at.
TEST_F(BoardsListTest, EachJobsVerdictAndTheStepItFailedAt) {
    // knobs configures the simulated board through start. run drives one job. A null failedStep
    // means the record must have no failedStep at all.
    struct Case {
        const char* name;
        const char* knobs;
        std::function<void()> run;
        const char* job;
        const char* verdict;
        const char* failedStep;
        const char* cause;
    };
    const std::vector<Case> cases = {
        {"Device on a silent board", "silent=1", [this] { clickDevice(); },
         "readout", "failed", "board check", "no answer"},
        {"Finalize without its closing line", "no_hash=1",
         [this] {
             connectBoard();
             f().BtnFinalize->click();
         },
         "finalize", "failed", "factory defaults", "time-out"},
        {"Finalize cancelled in its readout", "",
         [this] {
             connectBoard();
             const int fw = board().queryCount(254);
             // onPump runs while the window waits. It presses Cancel once the Finalize readout has
             // sent query 254 beyond the count left by connecting. The cancelRequested test keeps
             // it to one press.
             onPump = [this, fw] {
                 if (window->jobs().cancelRequested == 0 && board().queryCount(254) > fw)
                     f().BtnCancel->click();
             };
             f().BtnFinalize->click();
         },
         "finalize", "cancelled", nullptr, nullptr},
        {"cable pulled in Finalize's readout", "",
         [this] {
             connectBoard();
             const int fw = board().queryCount(254);
             onPump = [this, fw] {
                 // The gone() test unplugs the cable only once, once Finalize's readout has
                 // started.
                 if (board().queryCount(254) > fw && !sim->adapter(0).gone()) sim->bus().unplug(0);
             };
             f().BtnFinalize->click();
         },
         "finalize", "link lost", "readout", "link lost"},
        {"cable pulled in the FPGA update", "",
         [this] {
             connectBoard();
             onPump = [this] {
                 // The cable is pulled only after the update command has gone to the board, so the
                 // failure falls in the "FPGA update" step.
                 if (board().commandCount("UPD 2=1!") > 0 && !sim->adapter(0).gone())
                     sim->bus().unplug(0);
             };
             f().BtnFPGAprog->click();
         },
         "FPGA update", "link lost", "FPGA update", "link lost"},
        {"scan-core upload", "",
         [this] {
             connectBoard();
             // Writes a 64-byte core file and makes the file dialog answer with it.
             QFile core(folder.filePath("core.dat"));
             ASSERT_TRUE(core.open(QIODevice::WriteOnly));
             core.write(QByteArray(64, '\x11'));
             core.close();
             prompter->answerFile(core.fileName());
             f().ButtonUpStream->click();
         },
         "upload", "passed", nullptr, nullptr},
        {"production run", "",
         [this] {
             connectBoard();
             readyForProduction();
             f().ProdProg->click();
         },
         "production run", "passed", nullptr, nullptr},
        {"production run with a failed probe", "",
         [this] {
             connectBoard();
             readyForProduction(1);
             f().ProdProg->click();
         },
         "production run", "failed", "ISP probe", "not programmed"},
        {"production run without its files", "",
         [this] {
             connectBoard();
             readyForProduction();
             // Removing one production file makes the run fail at its first step, before any
             // programming.
             QFile::remove(folder.filePath("vorn_midi.dat"));
             f().ProdProg->click();
         },
         "production run", "failed", "production files", "files missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts a fresh window with its own knobs. Removing the log means only this
        // case's records are counted.
        start(c.knobs);
        QFile::remove(logPath());
        c.run();
        const auto recs = records();
        ASSERT_FALSE(recs.empty());
        // Device's readout is a record of its own; the job's is the one after it.
        ASSERT_EQ(recs.size(), std::string(c.job) == "readout" ? 1u : 2u);
        const QJsonObject& r = recs.back();
        EXPECT_EQ(r["job"].toString(), c.job);
        EXPECT_EQ(r["verdict"].toString(), c.verdict) << steps(r).join(", ").toStdString();
        if (c.failedStep) {
            EXPECT_EQ(r["failedStep"].toString(), c.failedStep) << steps(r).join(", ").toStdString();
            EXPECT_EQ(r["cause"].toString(), c.cause);
        } else {
            EXPECT_FALSE(r.contains("failedStep"));
        }
        // The newest row belongs to the job. startsWith is needed because a failed row reads
        // "failed at <step>", not just "failed".
        QTreeWidgetItem* row = list().topLevelItem(list().topLevelItemCount() - 1);
        ASSERT_NE(row, nullptr);
        EXPECT_TRUE(row->text(5).startsWith(c.verdict));
        // Ends this case's window before the loop starts the next one.
        TearDown();
    }
}

TEST_F(BoardsListTest, AProductionRunRecordsItsStepsAndFiles) {
    start();
    connectBoard();
    readyForProduction();
    f().ProdProg->click();
    // The production run's record is the last one, after the readout's.
    const QJsonObject r = records().back();
    EXPECT_EQ(steps(r), QStringList({"production files=ok", "ISP probe=ok", "ISP write=ok",
                                     "board check=ok", "readout=ok", "final check=ok"}));
    // The flash hex comes first and the eeprom file second. Each has a SHA-256 digest written as
    // 64 hex characters.
    const QJsonArray files = r["files"].toArray();
    ASSERT_EQ(files.size(), 2);
    EXPECT_EQ(files[0].toObject()["role"].toString(), "flash");
    EXPECT_EQ(files[0].toObject()["path"].toString(), folder.filePath("Vornmk3_expander_b.hex"));
    EXPECT_EQ(files[0].toObject()["sha256"].toString().size(), 64);
    EXPECT_EQ(files[1].toObject()["role"].toString(), "eeprom");
    EXPECT_EQ(files[1].toObject()["sha256"].toString().size(), 64);
}

TEST_F(BoardsListTest, TheListOpensWithTodaysBoardsFromTheLog) {
    // Builds one real record line, then overwrites "started" so it falls on the given day at
    // 09:15:00 UTC. The result is re-serialised as compact JSON with a newline.
    auto line = [](const QString& serial, Verdict v, const QDate& day) {
        BoardRecord b;
        b.start("vorn_finalize", "production run");
        b.setAdapter(0, serial, "Vorn");
        b.finish(v, v == Verdict::Failed ? "ISP probe" : "", v == Verdict::Failed ? "not programmed" : "");
        QJsonObject o = QJsonDocument::fromJson(b.line()).object();
        o["started"] = day.toString(Qt::ISODate) + "T09:15:00.000+00:00";
        return QJsonDocument(o).toJson(QJsonDocument::Compact) + "\n";
    };
    const QDate day = QDate::currentDate();
    QFile log(productionLogIn(folder.path()));
    ASSERT_TRUE(log.open(QIODevice::WriteOnly));
    // Five lines go in: one from yesterday, three from today, and a last line cut to 40 characters
    // with no newline, which makes the log's last line torn.
    log.write(line("OLD", Verdict::Passed, day.addDays(-1)) + line("P1", Verdict::Passed, day) +
              line("F1", Verdict::Failed, day) + line("C1", Verdict::Cancelled, day) +
              line("X", Verdict::Passed, day).left(40));
    log.close();
    start();
    // Only P1, F1 and C1 are listed. Yesterday's record and the torn line are left out.
    ASSERT_EQ(list().topLevelItemCount(), 3);
    EXPECT_EQ(list().topLevelItem(0)->text(0), "09:15:00");
    EXPECT_EQ(list().topLevelItem(0)->text(1), "P1");
    EXPECT_EQ(list().topLevelItem(1)->text(5), "failed at ISP probe");
    // A failed row is red; its colour is checked in column 0, so it is not limited to the verdict
    // column.
    EXPECT_EQ(list().topLevelItem(1)->background(0).color(), QColor(0xf6, 0xc0, 0xc0));
    // The cancelled record counts as neither passed nor failed. The torn line is reported after
    // the counts.
    EXPECT_EQ(today(), "Today: 1 passed, 1 failed, 0 checks  |  Production log: the last line incomplete");
}

TEST_F(BoardsListTest, ALogThatCannotBeWrittenIsSaidInTheStatusBar) {
    // A directory takes the log's name, so opening the log for writing fails.
    ASSERT_TRUE(QDir(folder.path()).mkdir(QLatin1String(productionLogName)));
    start();
    connectBoard();
    // The board is shown all the same; the log's trouble is said beside the count.
    EXPECT_EQ(list().topLevelItemCount(), 1);
    EXPECT_TRUE(today().startsWith("Today: 0 passed, 0 failed, 1 check  |  Production log: cannot write the "
                                   "record "))
        << today().toStdString();
    // The status bar carries the system's error text and the number of lines still waiting to be
    // written.
    EXPECT_TRUE(today().endsWith(": Is a directory; 2 lines wait to be written")) << today().toStdString();
}

}  // namespace
}  // namespace vorn::finalize::test
