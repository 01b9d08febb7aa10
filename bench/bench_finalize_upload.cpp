// The finalizer's scan-core upload, "Upstream Core File", of a full buffer of
// 16384 words on the simulated board at the line's pace in real time, through
// the same widget-free function the window calls.
//
//   build/bin/bench_finalize_upload        (about 20 seconds)
//
// Floor: the header's exchange, the plain 1 ms sleep before each word, and
// the last word's bytes with the closing line, at 57600 baud 8N1: a word's 4
// bytes (0.69 ms on the line) go out while the next sleep runs, so only the
// last word's add to the sleeps. Goal: within 1.10 x the floor. Prints one
// "goal | ..." line per goal; exits 1 when missed or when the board did not
// receive the file whole.
#include <cstdio>
#include <fstream>
#include <string>

#include "bench/bench_support.h"
#include "finalize/upload.h"
#include "link/drivers/driver.h"
#include "sim/sim_driver.h"
#include "link/link_options.h"
#include "link/vorn_com.h"
#include "sim/board_model.h"
#include "sim/line_timing.h"

using namespace vorn;
using namespace vorn::bench;

int main() {
    constexpr int32_t words = int32_t(longwordBufferWords);
    const std::string path = "/tmp/vorn_bench_core_" + std::to_string(getpid()) + ".dat";
    {
        std::ofstream out(path, std::ios::binary);
        for (int32_t i = 0; i < words; ++i) {
            const uint32_t w = uint32_t(i) * 2654435761u;
            out.write(reinterpret_cast<const char*>(&w), 4);
        }
    }
    // The adapter as the tty driver and the udev rule set it: latency timer
    // 1 ms, CR as event character.
    printf(
        "bench_finalize_upload: adapter latency timer 1 ms with CR as event character; load "
        "average %s\n",
        loadAverage().c_str());
    if (!connectBench("sim", "latency_ms=1,event_char=0x10d")) return 1;

    const double w0 = wallSeconds(), c0 = cpuSeconds();
    const int32_t count = finalize::loadLongwordFile(benchLink, path);
    const double loaded = wallSeconds();
    int32_t lastProgress = -1;
    const finalize::UploadResult r =
        finalize::streamLongwords(benchLink, 0, count, [&](int32_t i) { lastProgress = i; });
    const double wall = wallSeconds() - w0, cpu = cpuSeconds() - c0;
    std::remove(path.c_str());

    auto* sim = dynamic_cast<SimDriver*>(benchLink.driver());
    const auto& uploads = sim->board(0).uploads();
    const bool whole = r.complete && r.wordsSent == words && uploads.count(8900) &&
                       uploads.at(8900).size() == size_t(words) &&
                       uploads.at(8900).back() == uint32_t(words - 1) * 2654435761u;

    // Header "8900=16384!" CR and its acknowledgement "8900=16384" CR, the
    // sleeps, then the last word and the closing line as it came.
    const double sleepFloor = words * 1e-3;
    const double lineFloor =
        double(sim::wireUs(12 + 11 + 4 + r.finalReply.size()) + 2 * sim::firmwareDelayUs) / 1e6;
    const double floor = sleepFloor + lineFloor;
    // As if no byte could go out while the program sleeps: every byte's line
    // time on top of the sleeps, a floor the upload beats by far.
    const double serialFloor =
        sleepFloor + double(sim::wireUs(uint64_t(words) * 4 - 4)) / 1e6 + lineFloor;
    printf("upload of %d words (%d bytes): file read in %.1f ms, %.3f s in all; closing line \"%s\"\n",
           words, words * 4, (loaded - w0) * 1e3, wall,
           r.finalReply.substr(0, r.finalReply.find('\r')).c_str());
    printf("floor %.3f s (sleeps %.3f s + line %.3f s): %.3f x the floor\n", floor, sleepFloor,
           lineFloor, wall / floor);
    printf("against the sleeps plus the line time of every byte (%.3f s): %.3f x\n", serialFloor,
           wall / serialFloor);
    printf("CPU %.2f s (%.1f%% of a core); last progress %d\n", cpu, 100 * cpu / wall,
           lastProgress);
    benchLink.release();
    benchLink.unbindDriver();
    const bool fast = wall <= 1.10 * floor;
    printGoal("bench_finalize_upload", "16384-word upload to its floor",
              format("%.3f x (%.1f s)", wall / floor, wall), "<= 1.10 x", fast);
    printGoal("bench_finalize_upload", "16384-word upload received whole", whole ? "yes" : "no",
              "yes", whole);
    return whole && fast ? 0 : 1;
}
