// bench_finalize_start: how fast the finalizer's window opens on a big
// production log. Writes a log of N records (default 1,000,000) of which the
// last T (default 20,000) are today's, with a few lines out of order, a
// job that ended without a verdict and a torn last line, then times the
// window from its making to its first paint with today's rows in its Boards
// list, on the offscreen platform.
//
//   build/bin/bench_finalize_start [RECORDS] [TODAY]
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_support.h"
#include "finalize/main_window.h"
#include "link/drivers/driver.h"
#include "link/vorn_com.h"
#include "sim/sim_driver.h"
#include "ui_main_window.h"

namespace {

double now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

long peakMb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024;
}

const char* const verdicts[] = {"passed", "passed", "passed", "passed",    "passed",
                                "passed", "passed", "failed", "cancelled", "link lost"};

std::string record(long i, const std::string& started) {
    const char* verdict = verdicts[i % 10];
    std::string r =
        "{\"adapter\":{\"description\":\"Vorn USB Extension\",\"index\":0,\"serial\":\"VORN" +
        std::to_string(i % 5000) + "\"},\"counts\":\"" + (i % 4 ? "board" : "check") +
        "\",\"format\":2,\"host\":\"bench-1\",\"id\":\"job-" + std::to_string(i) +
        "\",\"job\":\"production run\",\"program\":\"vorn_finalize\",\"record\":\"vorn board job\","
        "\"started\":\"" +
        started +
        "\",\"steps\":[{\"ms\":812.5,\"result\":\"ok\",\"step\":"
        "\"ISP probe\"},{\"ms\":4211.0,\"result\":\"ok\",\"step\":\"readout\"}],\"verdict\":\"" +
        verdict + "\"";
    if (verdict[0] == 'f') r += ",\"failedStep\":\"ISP probe\",\"cause\":\"not programmed\"";
    return r + ",\"versionsAfter\":{\"firmware\":\"3.62\",\"fpga\":\"5A2C0017\"}}\n";
}

}  // namespace

int main(int argc, char** argv) {
    const long count = argc > 1 ? std::atol(argv[1]) : 1000000;
    const long today = argc > 2 ? std::atol(argv[2]) : 20000;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir folder;
    if (!folder.isValid()) return std::fprintf(stderr, "no temporary folder\n"), 1;

    const QDate day = QDate::currentDate();
    std::FILE* f = std::fopen(
        QDir(folder.path()).filePath("production-log.jsonl").toLocal8Bit().constData(), "wb");
    if (!f) return std::perror("log"), 1;
    const long older = count - today;
    long todaysLines = 0;
    for (long i = 0; i < count; ++i) {
        // Earlier days a thousand records each, then today's.
        const bool isToday = i >= older;
        const QDate d = isToday ? day : day.addDays(-1 - (older - 1 - i) / 1000);
        const long secs = isToday ? (i - older) * 86000 / std::max(1L, today) : (i % 1000) * 80;
        char time[64];
        std::snprintf(time, sizeof time, "T%02ld:%02ld:%02ld.000+00:00", secs / 3600,
                      secs / 60 % 60, secs % 60);
        std::string started = d.toString(Qt::ISODate).toStdString() + time;
        // Now and then a line of an earlier day among today's (another
        // bench's clock), and a line of garbage.
        if (isToday && i % 5000 == 17)
            started = day.addDays(-1).toString(Qt::ISODate).toStdString() + time;
        else if (isToday)
            ++todaysLines;
        if (i % 100000 == 70000) std::fputs("garbage\n", f);
        const std::string r = record(i, started);
        std::fwrite(r.data(), 1, r.size(), f);
    }
    // A job whose record never came, and a line a crash cut short.
    std::fprintf(
        f,
        "{\"kind\":\"vorn board job started\",\"format\":2,\"id\":\"lost\",\"program\":\"vornctl\","
        "\"job\":\"production\",\"counts\":\"board\",\"started\":\"%sT23:59:00.000+00:00\","
        "\"host\":\"bench-1\",\"adapter\":null}\n{\"record\":\"vorn bo",
        day.toString(Qt::ISODate).toLocal8Bit().constData());
    const long filePos = std::ftell(f);
    std::fclose(f);

    const long before = peakMb();
    vorn::Link link;
    link.bindDriver(vorn::makeSimDriver(vorn::DriverOptions{}));
    vorn::finalize::FinalizeSettings settings;
    settings.programFolder = folder.path() + QLatin1Char('/');
    const double t0 = now();
    int rows = 0;
    QString todayLine;
    {
        vorn::finalize::TForm1 window(link, settings);
        window.show();
        QApplication::processEvents();
        const double t1 = now();
        rows = window.form().BoardsList->topLevelItemCount();
        todayLine = window.boardsTodayText();
        const double startS = t1 - t0;
        const long peak = peakMb();
        std::printf("log                 %ld records, %ld of them today's (%.0f MB)\n", count,
                    today, double(filePos) / 1e6);
        std::printf("rows in the list    %d\n", rows);
        std::printf("status bar          %s\n", todayLine.toLocal8Bit().constData());
        std::printf("peak memory         %ld MB (%ld MB before the window)\n", peak, before);
        const bool fast = startS < 1.0, small = peak < 100;
        using vorn::bench::format;
        vorn::bench::printGoal("bench_finalize_start",
                               format("window start, %ld records, %ld today's", count, today),
                               format("%.2f s", startS), "under 1 s", fast);
        vorn::bench::printGoal("bench_finalize_start", "peak memory of the process",
                               format("%ld MB", peak), "under 100 MB", small);
        // Today's records, those out of order among them, and the job
        // without a verdict: every one a row.
        const bool all = rows == todaysLines + 1;
        if (!all) std::printf("expected %ld rows\n", todaysLines + 1);
        window.close();
        link.release();
        return fast && small && all ? 0 : 1;
    }
}
