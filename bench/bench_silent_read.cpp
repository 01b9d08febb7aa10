// What waiting costs: CPU time while a read waits 500 ms for a silent board,
// and how soon a reply is handed back after its last byte arrived. Runs on the
// simulated board in real time.
//
//   build/bin/bench_silent_read            (about 6 seconds)
//
// Prints one "goal | ..." line per goal and exits 1 when one is missed.
#include <cstdio>
#include <string>

#include "bench/bench_support.h"
#include "sim/line_timing.h"

using namespace vorn;
using namespace vorn::bench;

int main() {
    if (!connectBench("sim", "silent=1")) return 1;
    const int reads = 10;
    std::string reply;
    double c0 = cpuSeconds(), w0 = wallSeconds();
    for (int i = 0; i < reads; ++i) benchLink.readReply(500, reply);
    double cpu = cpuSeconds() - c0, wall = wallSeconds() - w0;
    const double share = 100.0 * cpu / wall;
    printf("silent reads: %d x 500 ms, wall %.3f s, user+sys %.4f s, %.2f%% of a core\n", reads,
           wall, cpu, share);
    printGoal("bench_silent_read", "CPU during 10 silent 500 ms reads",
              format("%.2f %% of a core", share), "< 2 % of a core", share < 2.0);
    benchLink.release();
    benchLink.unbindDriver();

    // The adapter's latency timer off: what is timed is the link's own
    // hand-back after the reply's last byte.
    if (!connectBench("sim", "latency_ms=0")) return 1;
    printf("adapter's latency timer: off\n");
    // "253?" + CR out, the reply back: the simulator's own time for the exchange.
    benchLink.queryParam(253, reply);
    const uint64_t floorUs = sim::wireUs(5) + sim::firmwareDelayUs + sim::wireUs(reply.size());
    const int rounds = 200;
    double worstUs = 0, sumUs = 0;
    for (int i = 0; i < rounds; ++i) {
        double t0 = wallSeconds();
        benchLink.queryParam(253, reply);
        double us = (wallSeconds() - t0) * 1e6;
        if (reply == timeoutReply) {
            fprintf(stderr, "no reply\n");
            return 1;
        }
        sumUs += us;
        if (us > worstUs) worstUs = us;
    }
    double meanLate = sumUs / rounds - double(floorUs), worstLate = worstUs - double(floorUs);
    printf("\"253?\" round trip: simulator's own time %.3f ms, measured mean %.3f ms, worst %.3f ms\n", floorUs / 1e3,
           sumUs / rounds / 1e3, worstUs / 1e3);
    printf("reply handed back after its last byte: mean %.3f ms, worst %.3f ms\n", meanLate / 1e3,
           worstLate / 1e3);
    printGoal("bench_silent_read", "reply handed back after its last byte, mean of 200",
              format("%.3f ms (worst %.3f ms)", meanLate / 1e3, worstLate / 1e3), "< 1 ms",
              meanLate < 1000);
    benchLink.release();
    benchLink.unbindDriver();
    return share < 2.0 && meanLate < 1000 ? 0 : 1;
}
