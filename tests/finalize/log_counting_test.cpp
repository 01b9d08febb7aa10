// What the window's Today line and vornctl report count from the same log,
// case by case: boards by verdict, checks apart, a started line paired with
// its record by id or left as a job that ended without a verdict, and the
// lines neither reads (unreadable, over 1 MiB, the last one torn). One
// reader decides for both, so both must tell the same figures. And the
// details of a row show as plain text, whatever a field holds.
#include <QDate>
#include <QFile>
#include <QJsonDocument>
#include <QMessageBox>
#include <QTimer>
#include <QTreeWidget>

#include "link/ui/qt_prompter.h"
#include "report/log_summary.h"
#include "tests/finalize/window_fixture.h"

namespace vorn::finalize::test {
namespace {

// Today's date in ISO form (YYYY-MM-DD). It is the key into LogSummary::days and the date prefix
// of every "started" field built below.
std::string today() {
    return QDate::currentDate().toString(Qt::ISODate).toStdString();
}

// One format-2 record line started today at 09:00 UTC. The text in more is spliced in raw after
// the verdict, so a caller can replace the counts field or add failedStep or id. Like every log
// line, it ends with a newline.
std::string record(const std::string& verdict, const std::string& more = R"("counts":"board")") {
    return R"({"record":"vorn board job","format":2,"job":"production run","started":")" + today() +
           R"(T09:00:00.000+00:00","verdict":")" + verdict + "\"," + more + "}\n";
}
// A passed board record dated yesterday at 23:00. It must stay out of today's counts wherever it
// sits in the file.
std::string yesterdays() {
    const std::string day = QDate::currentDate().addDays(-1).toString(Qt::ISODate).toStdString();
    return R"({"record":"vorn board job","format":2,"counts":"board","job":"finalize","started":")" +
           day +
           R"(T23:00:00.000+00:00","verdict":"passed"})"
           "\n";
}
// A format-1 record with no counts field. The "older records" case expects "production run" to
// count as a passed board and readout, info and test-port to count as checks.
std::string olderRecord(const std::string& job) {
    return R"({"record":"vorn board job","format":1,"job":")" + job + R"(","started":")" + today() +
           R"(T09:00:00.000+00:00","verdict":"passed"})"
           "\n";
}
// A started line: it carries kind instead of record, is timed 08:00 so it precedes its record, and
// names the job "production". The id is what pairs it with a later record.
std::string started(const std::string& id, const std::string& counts = "board") {
    return R"({"kind":"vorn board job started","format":2,"id":")" + id +
           R"(","program":"vornctl","job":"production","counts":")" + counts + R"(","started":")" +
           today() +
           R"(T08:00:00.000+00:00","host":"h","adapter":null})"
           "\n";
}

class LogCountingTest : public FinalizeWindowTest {};

TEST_F(LogCountingTest, TheWindowAndTheReportCountTheSameLogAlike) {
    struct Case {
        const char* name;
        std::string log;
        report::DayCounts day;  // the report's row for today
        int64_t unreadable, tooLong;
        bool torn;
        const char* todayLine;  // the window's status bar
        int rows;
    };
    // More than 1 << 20 bytes of 'a' inside a JSON string. The case expects this line to be
    // counted both as unreadable and as too long.
    const std::string longLine = "{\"x\":\"" + std::string((1 << 20) + 10, 'a') + "\"}\n";
    // In the pairing case, a and c are answered and d's record comes before its start yet still
    // pairs. Only b stays without a verdict, which gives four rows: a, c, d and b. In the torn
    // case, the second record is cut at 50 bytes with no newline, so it counts as unreadable and
    // marks the last line torn.
    const std::vector<Case> cases = {
        {"boards by verdict",
         record("passed") + record("failed", R"("counts":"board","failedStep":"ISP probe")") +
             record("link lost") + record("cancelled"),
         {.passed = 1, .failed = 1, .cancelled = 1, .linkLost = 1},
         0,
         0,
         false,
         "Today: 1 passed, 2 failed, 0 checks",
         4},
        {"checks apart, older records by their job",
         record("passed", R"("counts":"check")") + olderRecord("readout") + olderRecord("info") +
             olderRecord("test-port") + olderRecord("production run"),
         {.passed = 1, .checks = 4},
         0,
         0,
         false,
         "Today: 1 passed, 0 failed, 4 checks",
         5},
        {"starts paired by id, one never answered",
         started("a") + started("b") + started("c", "check") +
             record("passed", R"("counts":"board","id":"a")") +
             record("passed", R"("counts":"check","id":"c")") +
             record("failed", R"("counts":"board","id":"d")") + started("d"),
         {.passed = 1, .failed = 1, .checks = 1, .noVerdict = 1},
         0,
         0,
         false,
         "Today: 1 passed, 1 failed, 1 check, 1 ended without a verdict",
         4},
        {"unreadable lines",
         "garbage\n" + record("passed") + "{\"record\":\"vorn board job\"}{\"a\":1}\n" +
             record("nonsense") + "\n  \n" + started("") + record("passed"),
         {.passed = 2},
         4,
         0,
         false,
         "Today: 2 passed, 0 failed, 0 checks  |  Production log: 4 lines unreadable",
         2},
        {"a line over 1 MiB",
         record("passed") + longLine + record("failed"),
         {.passed = 1, .failed = 1},
         1,
         1,
         false,
         "Today: 1 passed, 1 failed, 0 checks  |  Production log: 1 line unreadable",
         2},
        {"earlier days, and one among today's",
         yesterdays() + "garbage of yesterday\n" + yesterdays() + record("passed") + yesterdays() +
             record("failed"),
         {.passed = 1, .failed = 1},
         1,
         0,
         false,
         "Today: 1 passed, 1 failed, 0 checks",
         2},
        {"a torn last line",
         record("passed") + record("passed").substr(0, 50),
         {.passed = 1},
         1,
         0,
         true,
         "Today: 1 passed, 0 failed, 0 checks  |  Production log: the last line incomplete",
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = folder.filePath(QStringLiteral("production-log.jsonl"));
        QFile log(path);
        // Truncate so that each case reads only its own log.
        ASSERT_TRUE(log.open(QIODevice::WriteOnly | QIODevice::Truncate));
        log.write(c.log.data(), qint64(c.log.size()));
        log.close();

        report::LogSummary summary;
        ASSERT_TRUE(summary.addLog(path.toStdString()));
        summary.finish();
        const report::DayCounts day = summary.days[today()];
        // On failure, prints each field, since the comparison alone does not show them.
        EXPECT_EQ(day, c.day) << "passed " << day.passed << " failed " << day.failed
                              << " cancelled " << day.cancelled << " link lost " << day.linkLost
                              << " checks " << day.checks << " no verdict " << day.noVerdict;
        // The only source added, the file just written.
        const report::SourceCounts& src = summary.sources.at(0);
        EXPECT_EQ(src.unreadable, c.unreadable);
        EXPECT_EQ(src.tooLong, c.tooLong);
        EXPECT_EQ(src.tornLast, c.torn);

        // The window reads the same file on start. TearDown closes it so the next case opens a
        // fresh window on the next log.
        start();
        EXPECT_EQ(window->boardsTodayText().toStdString(), c.todayLine);
        EXPECT_EQ(f().BoardsList->topLevelItemCount(), c.rows);
        TearDown();
    }
}

// The unanswered start is a row of its own, greyed, until its record comes.
TEST_F(LogCountingTest, AJobWithoutItsRecordIsARowOfItsOwn) {
    // A passed record followed by a start whose id "lost" no record answers.
    QFile log(folder.filePath(QStringLiteral("production-log.jsonl")));
    ASSERT_TRUE(log.open(QIODevice::WriteOnly));
    log.write(QByteArray::fromStdString(record("passed") + started("lost")));
    log.close();
    start();
    ASSERT_EQ(f().BoardsList->topLevelItemCount(), 2);
    // Row 1 is the unanswered start. Its time 08:00:00 comes from its started field, column 2
    // shows its job, and column 5 shows the verdict text.
    QTreeWidgetItem* row = f().BoardsList->topLevelItem(1);
    EXPECT_EQ(row->text(0), "08:00:00");
    EXPECT_EQ(row->text(2), "production");
    EXPECT_EQ(row->text(5), "ended without a verdict");
}

// The record of a job shown as without a verdict takes its row.
TEST_F(LogCountingTest, ARecordThatComesLaterAnswersItsStart) {
    // The log holds only a start, so at first the window counts it as a job without a verdict.
    QFile log(folder.filePath(QStringLiteral("production-log.jsonl")));
    ASSERT_TRUE(log.open(QIODevice::WriteOnly));
    log.write(QByteArray::fromStdString(started("late")));
    log.close();
    start();
    EXPECT_EQ(window->boardsTodayText(),
              "Today: 0 passed, 0 failed, 0 checks, 1 ended without a verdict");
    const std::string line = record("passed", R"("counts":"board","id":"late")");
    // Hands the window a record as if one had just been written. Its id "late" matches the start,
    // so it takes that row: one row, now passed, and the without-a-verdict count drops away.
    window->boardRecorded(QJsonDocument::fromJson(QByteArray::fromStdString(line)).object(), {});
    ASSERT_EQ(f().BoardsList->topLevelItemCount(), 1);
    EXPECT_EQ(f().BoardsList->topLevelItem(0)->text(5), "passed");
    EXPECT_EQ(window->boardsTodayText(), "Today: 1 passed, 0 failed, 0 checks");
}

// A crafted field must not render as markup in the record's dialog.
TEST(RecordDialog, ShowsTheRecordAsPlainText) {
    ui::QtPrompter prompter;
    Qt::TextFormat format = Qt::RichText;
    QString text;
    QTimer poll;
    // The message call blocks while its box is shown. The timer polls for the active modal
    // QMessageBox, captures its format and text, and accepts it so the call returns.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            format = box->textFormat();
            text = box->text();
            box->accept();
        }
    });
    poll.start(5);
    static_cast<ui::Prompter&>(prompter).message(
        QStringLiteral("<h1 style='color:green'>PASSED</h1>"));
    // With plain text, the markup shows literally, so the text displayed equals the input
    // unchanged.
    EXPECT_EQ(format, Qt::PlainText);
    EXPECT_EQ(text, "<h1 style='color:green'>PASSED</h1>");
}

}  // namespace
}  // namespace vorn::finalize::test
