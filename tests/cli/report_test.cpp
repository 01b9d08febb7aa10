// vornctl report over two hand-made logs: every figure of the text table and
// the CSV checked against what was worked out by hand, the lines it could
// not read counted, the texts of a log escaped in the HTML page, and the
// records vornctl --record writes read by the same report.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tests/cli/report_logs.h"
#include "tests/cli/vornctl_runner.h"

namespace vorn::clitest {
namespace {

// By hand, from report_logs.h:
//   2026-03-02: passed S1, failed S2 (ISP probe), link lost S1 (factory defaults)
//   2026-03-03: passed S1, failed S3 (ISP probe, newer format), a readout of
//               S2 cancelled (a check, not a board), failed (factory
//               defaults, time-out); the last line is torn.
//   ISP probe: 1000 ok, 2000, 3000 ok, 1500 -> 2 of 4, median 1750, slowest 3000
//   readout: 3000 ok, 5000 ok, 4000 ok, 700, 2000 ok -> 4 of 5, median 3000, slowest 5000
//   factory defaults: 400, 60000 -> 0 of 2, median 30200, slowest 60000
//   last firmware: S1 3.62 (03-03 08:00), S2 3.55 (the cancelled readout); S3 none.
class ReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        one = (dir / "bench1.jsonl").string();
        two = (dir / "bench2.jsonl").string();
        writeFile(one, benchOneLog);
        writeFile(two, benchTwoLog);
    }
    TempFolder dir;
    std::string one, two;
};

TEST_F(ReportTest, TextTableFiguresMatchTheHandMadeLogs) {
    const ProgramRun r = vornctl({"report", one, two});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "vornctl: skipped: " + one + ": 1 line skipped; " + two +
                         ": 1 line skipped (the last one cut short); " + two +
                         ": 1 record of a newer format, read for the fields known here\n");
    const std::string expected =
        "Production report: 7 jobs from 2 logs, 2026-03-02 to 2026-03-03\n"
        "Boards 6: passed 2, failed 3, cancelled 0, link lost 1; checks 1; ended without a verdict 0\n"
        "Skipped: " + one + ": 1 line skipped; " + two +
        ": 1 line skipped (the last one cut short); " + two +
        ": 1 record of a newer format, read for the fields known here\n"
        "\n"
        "Boards per day\n"
        "day         passed  failed  cancelled  link lost  boards  checks  no verdict\n"
        "2026-03-02       1       1          0          1       3       0           0\n"
        "2026-03-03       1       2          0          0       3       1           0\n"
        "\n"
        "Steps\n"
        "step              runs  ok  pass rate  median s  slowest s\n"
        "ISP probe            4   2      50.0%      1.75       3.00\n"
        "factory defaults     2   0       0.0%     30.20      60.00\n"
        "readout              5   4      80.0%      3.00       5.00\n"
        "\n"
        "Failures by cause and step\n"
        "cause           step              jobs\n"
        "not programmed  ISP probe            2\n"
        "link lost       factory defaults     1\n"
        "time-out        factory defaults     1\n"
        "\n"
        "Firmware each serial got last\n"
        "serial  firmware  name  FPGA      when                           job             verdict\n"
        "S1      3.62      Pro   AAAA0002  2026-03-03T08:00:00.000+01:00  production run  passed\n"
        "S2      3.55      Old   00000000  2026-03-03T12:00:00.000+01:00  readout         cancelled\n";
    EXPECT_EQ(r.out, expected);
}

TEST_F(ReportTest, CsvHoldsTheSameFiguresOneTableAfterTheOther) {
    const std::string out = (dir / "report.csv").string();
    const ProgramRun r = vornctl({"report", "--format", "csv", "--output", out, one, two});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(r.out.empty());
    const std::string csv = readFile(out);
    for (const std::string& line : std::vector<std::string>{
             "table,day,passed,failed,cancelled,link lost,total,checks,ended without a verdict\r\n",
             "days,2026-03-02,1,1,0,1,3,0,0\r\n",
             "days,2026-03-03,1,2,0,0,3,1,0\r\n",
             "steps,ISP probe,4,2,0.5000,1750.000,3000.000\r\n",
             "steps,factory defaults,2,0,0.0000,30200.000,60000.000\r\n",
             "steps,readout,5,4,0.8000,3000.000,5000.000\r\n",
             "failures,not programmed,ISP probe,2\r\n",
             "failures,time-out,factory defaults,1\r\n",
             "serials,S1,3.62,Pro,AAAA0002,2026-03-03T08:00:00.000+01:00,production run,passed\r\n",
             "logs," + two + ",3,1,yes,1,\r\n",
         })
        EXPECT_NE(csv.find(line), std::string::npos) << line << "\n" << csv;
}

TEST_F(ReportTest, HtmlIsOnePageWithItsChartsAndEscapesTheLogsTexts) {
    writeFile(one, R"({"record":"vorn board job","format":1,"job":"<b>job</b>","started":"2026-03-02T08:00:00.000+01:00","verdict":"failed","failedStep":"x\"y","cause":"<script>alert(1)</script>","adapter":{"serial":"A&B"},"versionsAfter":{"firmware":"1","fpga":"2"},"steps":[{"step":"<i>s</i>","result":"ok","ms":1}]})"
              "\n");
    const ProgramRun r = vornctl({"report", "--format=html", one});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string& html = r.out;
    EXPECT_EQ(html.rfind("<!DOCTYPE html>", 0), 0u);
    for (const char* part : {"id=\"chart-days\"", "id=\"chart-causes\"", "id=\"chart-steps\"",
                             "&lt;script&gt;alert(1)&lt;/script&gt;", "A&amp;B", "x&quot;y",
                             "&lt;i&gt;s&lt;/i&gt;", "default-src 'none'"})
        EXPECT_NE(html.find(part), std::string::npos) << part;
    for (const char* never : {"<script", "<i>", "<b>job", "src=", "href=", "@import", "url("})
        EXPECT_EQ(html.find(never), std::string::npos) << never;
}

TEST_F(ReportTest, BadInput) {
    // No log readable: nothing to report.
    ProgramRun r = vornctl({"report", (dir / "missing.jsonl").string()});
    EXPECT_EQ(r.exitCode, 7);
    EXPECT_NE(r.err.find("cannot read " + (dir / "missing.jsonl").string() +
                         ": No such file or directory"),
              std::string::npos)
        << r.err;
    // One of two: the report is made of the other, and counts the log it read.
    r = vornctl({"report", one, (dir / "missing.jsonl").string()});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("4 jobs from 1 log"), std::string::npos) << r.out;
    r = vornctl({"report", "--format", "pdf", one});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("--format is text, csv or html"), std::string::npos) << r.err;
    r = vornctl({"report"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("takes at least 1 argument"), std::string::npos) << r.err;
    // A log of nothing but garbage is read, and says so.
    writeFile(one, std::string(100000, 'x'));
    r = vornctl({"report", one});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("0 jobs from 1 log"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("1 line skipped (the last one cut short)"), std::string::npos) << r.err;
}

// vornctl's own records are board records: the report reads them with the
// window's, and a failure names its step and cause.
TEST_F(ReportTest, VornctlRecordsGoIntoTheSameReport) {
    const std::string log = (dir / "station.jsonl").string();
    EXPECT_EQ(vornctl({"--driver", "sim", "--virtual-time", "--record", log, "finalize"}).exitCode, 0);
    EXPECT_EQ(vornctl({"--driver", "sim", "--virtual-time", "--sim", "no_hash=1", "--record", log,
                       "finalize", "--timeout", "2000"})
                  .exitCode,
              4);
    const ProgramRun r = vornctl({"report", "--format", "csv", log, one});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("failures,time-out,finalize,1\r\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("serials,VORN0001,3.62,"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("steps,finalize,2,1,0.5000,"), std::string::npos) << r.out;
}

// One record a line for the tests below: the fields named, the rest fixed.
std::string rec(const std::string& started, const std::string& fields) {
    return R"({"record":"vorn board job","format":2,"counts":"board","job":"production run","started":")" +
           started + R"(","verdict":"passed")" + (fields.empty() ? "" : "," + fields) + "}\n";
}

// Texts from a board or an adapter reach a spreadsheet and a terminal as
// text: formulas neutralised, control characters shown escaped.
TEST_F(ReportTest, TextsFromTheLogCannotActInASpreadsheetOrATerminal) {
    writeFile(one, rec("2026-03-02T08:00:00.000+01:00",
                       R"j("adapter":{"serial":"=HYPERLINK(\"http://x\")"},)j"
                       R"j("versionsAfter":{"firmware":"@SUM(1)","firmwareText":"\u001b[2J\u009b1m","fpga":"-2+3"},)j"
                       R"("steps":[{"step":"\tstep","result":"ok","ms":1},{"step":"+x","result":"ok","ms":1}])"));
    ProgramRun r = vornctl({"report", "--format", "csv", one});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const char* cell : {"\"'=HYPERLINK(\"\"http://x\"\")\"", ",'@SUM(1),", ",'-2+3,", ",'\tstep,",
                             ",'+x,"})
        EXPECT_NE(r.out.find(cell), std::string::npos) << cell << "\n" << r.out;
    r = vornctl({"report", one});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(r.out.find("\xc2\x9b"), std::string::npos);
    EXPECT_NE(r.out.find("\\x1b[2J\\u009b1m"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\\x09step"), std::string::npos) << r.out;
}

// 02:40+02:00 is 00:40 UTC, 02:10+01:00 is 01:10 UTC: the second is later.
TEST_F(ReportTest, TheFirmwareASerialGotLastIsTheLatestInTime) {
    writeFile(one, rec("2026-03-02T02:40:00.000+02:00",
                       R"("adapter":{"serial":"S1"},"versionsAfter":{"firmware":"1.00"})") +
                       rec("2026-03-02T02:10:00.000+01:00",
                           R"("adapter":{"serial":"S1"},"versionsAfter":{"firmware":"2.00"})"));
    writeFile(two, rec("2026-03-02T00:50:00.000Z",
                       R"("adapter":{"serial":"S1"},"versionsAfter":{"firmware":"1.50"})"));
    const ProgramRun r = vornctl({"report", "--format", "csv", two, one});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("serials,S1,2.00,"), std::string::npos) << r.out;
}

TEST_F(ReportTest, ALogIsReadOnceAndTheReportNeverReplacesIt) {
    const std::filesystem::path link = dir / "link.jsonl";
    std::filesystem::create_symlink(one, link);
    ProgramRun r = vornctl({"report", "--format", "csv", one, one, link.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("days,2026-03-02,1,1,0,1,3,0,0\r\n"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(link.string() + " is " + one + " again, read once"), std::string::npos) << r.err;
    for (const std::string& out : {one, link.string()}) {
        r = vornctl({"report", "--output", out, one});
        EXPECT_EQ(r.exitCode, 2) << out;
        EXPECT_NE(r.err.find("is one of the logs read"), std::string::npos) << r.err;
        EXPECT_EQ(readFile(one), benchOneLog);
    }
}

TEST_F(ReportTest, OverlongLinesAndFoldersAreSkippedAndSaid) {
    const std::string line = rec("2026-03-02T08:00:00.000+01:00", "");
    writeFile(one, line + "{\"x\":\"" + std::string(2 << 20, 'a') + "\"}\n" + line);
    ProgramRun r = vornctl({"report", "--format", "csv", one});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("days,2026-03-02,2,0,0,0,2,0,0\r\n"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(one + ": 1 line skipped (1 line over 1 MiB)"), std::string::npos) << r.err;

    r = vornctl({"report", dir.str()});
    EXPECT_EQ(r.exitCode, 7);
    EXPECT_NE(r.err.find("cannot read " + dir.str() + ": it is a folder, not a log"),
              std::string::npos)
        << r.err;
    r = vornctl({"report", dir.str(), one});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("2 jobs from 1 log,"), std::string::npos) << r.out;
}

// A started line answered by its record counts once; one never answered is
// a job that ended without a verdict, on the day it started.
TEST_F(ReportTest, StartsWithoutTheirRecordEndedWithoutAVerdict) {
    auto started = [](const std::string& id, const std::string& counts) {
        return R"({"kind":"vorn board job started","format":2,"id":")" + id +
               R"(","program":"vornctl","job":"production","counts":")" + counts +
               R"(","started":"2026-03-04T08:00:00.000+01:00","host":"h","adapter":null})" "\n";
    };
    writeFile(one, started("a", "board") + started("b", "board") + started("c", "check") +
                       rec("2026-03-04T08:00:00.000+01:00", R"("id":"a")") +
                       rec("2026-03-04T08:00:00.000+01:00", R"("id":"x","counts":"check")"));
    const ProgramRun r = vornctl({"report", "--format", "csv", one});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("days,2026-03-04,1,0,0,0,1,1,2\r\n"), std::string::npos) << r.out;
}

// The page shows the top of long tables and says how many more the CSV has.
TEST_F(ReportTest, TheHtmlPageIsBoundedByTheSummaryNotTheLog) {
    std::string log;
    for (int i = 0; i < 3000; ++i)
        log += rec("2026-03-02T08:00:00.000+01:00",
                   R"("adapter":{"serial":"S)" + std::to_string(i) + R"("},"versionsAfter":{"firmware":")" +
                       std::string(1000, 'f') + R"("})");
    writeFile(one, log);
    const ProgramRun r = vornctl({"report", "--format", "html", one});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_LT(r.out.size(), 200000u);
    EXPECT_NE(r.out.find("and 2900 more serials"), std::string::npos);
}

// A log that never ends (a pipe whose writer stays) is given up at an
// interrupt, as the manual page promises for every command.
TEST_F(ReportTest, AnEndlessLogEndsAtAnInterrupt) {
    const std::string fifo = (dir / "endless.jsonl").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int writer = -1;
    RunOptions o;
    // The writer's end opens once vornctl holds the reading end.
    o.actWhen = [&] {
        if (writer < 0) writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        return writer >= 0;
    };
    o.act = [&](pid_t pid) {
        const std::string line = rec("2026-03-02T08:00:00.000+01:00", "");
        EXPECT_EQ(write(writer, line.data(), line.size()), ssize_t(line.size()));
        kill(pid, SIGTERM);
    };
    const ProgramRun r = vornctl({"report", fifo}, o);
    if (writer >= 0) close(writer);
    EXPECT_EQ(r.exitCode, 130) << r.err;
    EXPECT_NE(r.err.find("interrupted"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace vorn::clitest
