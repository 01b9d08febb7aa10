// The finalizer's station: four boards' Finalize, then their Upstream Core
// File, each at once on four simulated boards in real time, against one
// board's run through the same station. Goals: four boards take no longer
// than one (within 2 %), the process spends no more CPU than four
// one-board runs and under 10 % of a core while the jobs wait on the boards,
// and each board's bytes on the wire are a one-board run's.
//
//   bench_station      Finalize, then Upstream Core File (about a minute)
//   bench_station 1    Finalize only
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <fstream>
#include <map>

#include "bench/bench_support.h"
#include "finalize/station_window.h"
#include "link/ui/scripted_prompter.h"

using namespace vorn;
using namespace vorn::bench;
using namespace vorn::finalize;

namespace {

struct Run {
    double wall = 0, cpu = 0;
    // The longest the window's event loop went between two ticks of a 10 ms
    // timer while the jobs ran.
    double longestGapMs = 0;
    bool allPassed = true;
    // The bytes each direction carried, by slot serial: "TX" and "RX".
    std::map<QString, std::map<QString, QString>> wire;
};

// The bytes of a wire trace by direction, without times or stretch ends.
std::map<QString, QString> wireBytes(const QString& path) {
    static const QRegularExpression line(QStringLiteral("^\\s*[0-9.]+ (TX|RX)!? (.*)$"));
    std::map<QString, QString> out;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return out;
    for (const QByteArray& l : f.readAll().split('\n')) {
        const QRegularExpressionMatch m = line.match(QString::fromLatin1(l));
        if (m.hasMatch()) out[m.captured(1)] += m.captured(2);
    }
    return out;
}

Run runStation(int boards, StationJob job, const QString& folder, const QString& datPath,
               const QString& trace) {
    LinkOptions o;
    // The adapter as the tty driver and the udev rule set it: latency timer
    // 1 ms, CR as event character.
    o.simKnobs = "latency_ms=1,event_char=0x10d,adapters=" + std::to_string(boards);
    std::shared_ptr<Driver> driver(makeSimDriver(o));
    StationSettings s;
    s.programFolder = folder + QLatin1Char('/');
    s.comPattern = QDir(folder).filePath(QStringLiteral("tty%d")).toStdString();
    s.traceFile = trace;
    auto* prompter = new ui::ScriptedPrompter;
    prompter->answerFile(datPath);
    Run r;
    QStringList serials;
    {
        StationWindow station(driver, s, std::unique_ptr<ui::Prompter>(prompter));
        for (int i = 0; i < station.slotCount(); ++i) station.slot(i).tick().setChecked(true);
        const double w0 = wallSeconds(), c0 = cpuSeconds();
        station.runOnTicked(job);
        QEventLoop loop;
        QTimer poll;
        double lastTick = wallSeconds();
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            const double now = wallSeconds();
            r.longestGapMs = std::max(r.longestGapMs, (now - lastTick) * 1e3);
            lastTick = now;
            if (!station.anyRunning()) loop.quit();
        });
        poll.start(10);
        loop.exec();
        r.wall = wallSeconds() - w0;
        r.cpu = cpuSeconds() - c0;
        for (int i = 0; i < station.slotCount(); ++i) {
            const QString verdict = station.slot(i).verdictText();
            if (verdict != QLatin1String("passed")) {
                r.allPassed = false;
                std::printf("  %s: %s\n", qPrintable(station.slot(i).name()), qPrintable(verdict));
            }
        }
        for (int i = 0; i < station.slotCount(); ++i) serials << station.slot(i).serial();
    }
    // Read once the station is gone: a trace writes what it held back as it closes.
    for (const QString& serial : serials) r.wire[serial] = wireBytes(slotTracePath(trace, serial));
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    // BENCH_KEEP=1 keeps the traces and logs, and says where.
    if (qEnvironmentVariableIsSet("BENCH_KEEP")) {
        dir.setAutoRemove(false);
        std::printf("kept %s\n", qPrintable(dir.path()));
    }
    // The ports the station remembers go to a settings file of the bench's own.
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       dir.filePath(QStringLiteral("settings")));
    const QString datPath = dir.filePath(QStringLiteral("core.dat"));
    {
        std::ofstream out(datPath.toStdString(), std::ios::binary);
        for (int32_t i = 0; i < int32_t(longwordBufferWords); ++i) {
            const uint32_t w = uint32_t(i) * 2654435761u;
            out.write(reinterpret_cast<const char*>(&w), 4);
        }
    }
    std::printf(
        "bench_station: four simulated boards, adapter latency timer 1 ms with CR as event "
        "character; load average %s\n",
        loadAverage().c_str());

    bool allMet = true;
    const std::pair<StationJob, const char*> jobs[] = {{StationJob::Finalize, "Finalize"},
                                                       {StationJob::Upload, "Upstream Core File"}};
    const int only = argc > 1 ? std::atoi(argv[1]) : 2;  // how many of the jobs
    int at = 0;
    for (const auto& [job, name] : jobs) {
        if (at++ >= only) break;
        int n = 0;
        auto folder = [&] {
            const QString f = dir.filePath(QStringLiteral("run%1").arg(++n));
            QDir().mkpath(f);
            return f;
        };
        const QString f1 = folder(), f4 = folder();
        const Run one =
            runStation(1, job, f1, datPath, QDir(f1).filePath(QStringLiteral("trace.txt")));
        const Run four =
            runStation(4, job, f4, datPath, QDir(f4).filePath(QStringLiteral("trace.txt")));
        const double ratio = four.wall / one.wall;
        std::printf("%s: one board %.3f s (CPU %.2f s), four boards %.3f s (CPU %.2f s): %.2fx\n",
                    name, one.wall, one.cpu, four.wall, four.cpu, ratio);
        const std::map<QString, QString>& single = one.wire.begin()->second;
        bool sameWire = !single.empty() && four.wire.size() == 4;
        for (const auto& [serial, bytes] : four.wire)
            if (bytes != single) {
                sameWire = false;
                for (const auto& [dir, text] : bytes) {
                    const QString& other = single.count(dir) ? single.at(dir) : QString();
                    qsizetype at = 0;
                    while (at < text.size() && at < other.size() && text[at] == other[at]) ++at;
                    if (at < text.size() || at < other.size())
                        std::printf("  %s %s: from byte %lld: \"%s\" against \"%s\"\n",
                                    qPrintable(serial), qPrintable(dir), (long long)at,
                                    qPrintable(text.mid(at, 40)), qPrintable(other.mid(at, 40)));
                }
                std::printf("  %s: its bytes on the wire differ from the one board's\n",
                            qPrintable(serial));
            }
        const std::string bench = "bench_station";
        const double waitShare = 100 * four.cpu / four.wall;
        const bool fast = ratio <= 1.02, lean = four.cpu <= 4 * one.cpu, quiet = waitShare < 10;
        const bool passed = one.allPassed && four.allPassed;
        printGoal(bench, std::string("four boards' ") + name + " to one board's",
                  format("%.2fx", ratio), "<= 1.02x", fast);
        printGoal(bench, std::string("CPU of four boards' ") + name,
                  format("%.2f s (%.2f x one board's)", four.cpu, four.cpu / one.cpu),
                  "<= 4 x one board's", lean);
        printGoal(bench, std::string("CPU while four boards' ") + name + " wait",
                  format("%.1f %% of a core", waitShare), "< 10 % of a core", quiet);
        const bool answering = four.longestGapMs < 100;
        printGoal(bench, std::string("window's longest pause in four boards' ") + name,
                  format("%.0f ms", four.longestGapMs), "< 100 ms (a 10 ms timer)", answering);
        printGoal(bench, std::string("each board's wire in four boards' ") + name,
                  sameWire ? "a one-board run's" : "differs", "a one-board run's bytes", sameWire);
        printGoal(bench, std::string("verdicts of ") + name,
                  passed ? "all passed" : "not all passed", "all passed", passed);
        allMet = allMet && fast && lean && quiet && answering && sameWire && passed;
    }
    return allMet ? 0 : 1;
}
