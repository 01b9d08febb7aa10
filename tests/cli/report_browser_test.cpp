// The HTML report in a real browser: Debian's chromium, headless, takes a
// screenshot of the page made from the hand-made logs, and the screenshot
// shows the charts: bars in the colours of passed and failed boards, the
// failures by cause and the step durations.
#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "tests/cli/report_logs.h"
#include "tests/cli/vornctl_runner.h"

namespace vorn::clitest {
namespace {

// Pixels of exactly this colour (the charts draw flat fills).
int pixelsOf(const QImage& image, QRgb colour) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if ((line[x] & 0xffffff) == (colour & 0xffffff)) ++n;
    }
    return n;
}

TEST(ReportInBrowser, TheScreenshotShowsTheCharts) {
    const QString browser = QStandardPaths::findExecutable("chromium");
    if (browser.isEmpty()) GTEST_SKIP() << "chromium is not installed (scripts/install-deps.sh)";
    TempFolder dir;
    writeFile(dir / "bench1.jsonl", benchOneLog);
    writeFile(dir / "bench2.jsonl", benchTwoLog);
    const std::string page = (dir / "report.html").string();
    // In the logs' folder, so the page names them as a bench would.
    RunOptions inFolder;
    inFolder.workDir = (dir / "").string();
    const ProgramRun r = vornctl(
        {"report", "--format", "html", "--output", page, "bench1.jsonl", "bench2.jsonl"}, inFolder);
    ASSERT_EQ(r.exitCode, 0) << r.err;

    QTemporaryDir profile;
    const QString shot = QString::fromStdString((dir / "report.png").string());
    QProcess chromium;
    chromium.setProcessChannelMode(QProcess::MergedChannels);
    chromium.start(browser, {"--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                             "--disable-background-networking", "--disable-component-update",
                             "--disable-sync", "--hide-scrollbars",
                             "--user-data-dir=" + profile.path(), "--window-size=960,1200",
                             "--screenshot=" + shot,
                             "file://" + QString::fromStdString(page)});
    ASSERT_TRUE(chromium.waitForStarted(10000)) << chromium.errorString().toStdString();
    // A cold browser on a busy machine takes its time; a deadline, no pause.
    ASSERT_TRUE(chromium.waitForFinished(120000)) << "chromium did not finish";
    QImage image(shot);
    ASSERT_FALSE(image.isNull()) << chromium.readAll().toStdString();
    image = image.convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(image.width(), 960);

    // Boards per day: two passed bars (one board each) and failed ones.
    const int passed = pixelsOf(image, qRgb(0x2e, 0x9d, 0x4a));
    const int failed = pixelsOf(image, qRgb(0xd2, 0x3c, 0x3c));
    EXPECT_GT(passed, 2000) << "no passed bars";
    // Failed days and the failures-by-cause bars share the colour.
    EXPECT_GT(failed, passed) << "no failure bars";
    EXPECT_GT(pixelsOf(image, qRgb(0xe0, 0x70, 0x20)), 500) << "no link-lost bar";
    EXPECT_GT(pixelsOf(image, qRgb(0x3c, 0x78, 0xd2)), 2000) << "no step durations";
    if (const char* keep = std::getenv("VORN_REPORT_SCREENSHOT")) image.save(keep);
}

}  // namespace
}  // namespace vorn::clitest
