// The serial path end to end: the tty driver on a pseudo-terminal served by
// vorn_simserver. How long "253?" takes against the simulator's own time for
// the exchange, and what a silent 500 ms read costs in CPU.
//
//   build/bin/bench_tty_roundtrip          (about 7 seconds)
//
// The server is found beside this program, or at $VORN_SIMSERVER. Prints one
// "goal | ..." line per goal and exits 1 when one is missed.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "sim/line_timing.h"

using namespace vorn;
using namespace vorn::bench;

namespace {

void disconnect() {
    benchLink.release();
    benchLink.unbindDriver();
}

struct Rounds {
    double meanUs = 0, medianUs = 0, worstUs = 0;
};

bool measure(int rounds, Rounds& r, std::string& reply) {
    std::vector<double> us;
    for (int i = 0; i < rounds; ++i) {
        double t0 = wallSeconds();
        benchLink.queryParam(253, reply);
        us.push_back((wallSeconds() - t0) * 1e6);
        if (reply == timeoutReply) {
            fprintf(stderr, "no reply to \"253?\"\n");
            return false;
        }
    }
    std::sort(us.begin(), us.end());
    for (double u : us) r.meanUs += u / rounds;
    r.medianUs = us[us.size() / 2];
    r.worstUs = us.back();
    return true;
}

}  // namespace

int main() {
    const int rounds = 200;
    std::string reply;

    // The simulator's own time, measured in process on the same model.
    Rounds sim;
    // The adapter's latency timer off on both paths: what is compared is
    // what the pseudo-terminal path adds.
    printf("adapter's latency timer: off on both paths\n");
    if (!connectBench("sim", "latency_ms=0") || !measure(rounds, sim, reply)) return 1;
    disconnect();
    const double floorUs =
        double(sim::wireUs(5) + sim::firmwareDelayUs + sim::wireUs(reply.size()));

    Rounds tty;
    {
        SimServer server;
        if (!server.start("latency_ms=0") || !connectBench("tty", "", server.pty) ||
            !measure(rounds, tty, reply))
            return 1;
        disconnect();
    }
    printf(
        "\"253?\" round trip, %d queries; line floor (5 bytes out, firmware, %zu bytes back at "
        "57600 8N1) %.3f ms\n",
        rounds, reply.size(), floorUs / 1e3);
    printf("  sim driver in process:         mean %.3f ms, median %.3f ms, worst %.3f ms\n",
           sim.meanUs / 1e3, sim.medianUs / 1e3, sim.worstUs / 1e3);
    printf("  tty driver over the pty server: mean %.3f ms, median %.3f ms, worst %.3f ms\n",
           tty.meanUs / 1e3, tty.medianUs / 1e3, tty.worstUs / 1e3);
    const double addedMs = (tty.medianUs - sim.medianUs) / 1e3;
    printf("  pty path adds: median %.3f ms over the simulator's own time\n", addedMs);
    printGoal("bench_tty_roundtrip", "\"253?\" round trip: added by the pty path (median)",
              format("%.3f ms (%.3f ms against %.3f ms)", addedMs, tty.medianUs / 1e3,
                     sim.medianUs / 1e3),
              "< 1 ms", addedMs < 1.0);

    // A board that never answers: the reader must sleep in the driver.
    double share = 0;
    {
        SimServer server;
        if (!server.start("silent=1") || !connectBench("tty", "", server.pty)) return 1;
        const int reads = 10;
        double c0 = cpuSeconds(), w0 = wallSeconds();
        for (int i = 0; i < reads; ++i) benchLink.readReply(500, reply);
        double cpu = cpuSeconds() - c0, wall = wallSeconds() - w0;
        share = 100.0 * cpu / wall;
        printf(
            "silent reads over the pty: %d x 500 ms, wall %.3f s, user+sys %.4f s, %.2f%% of a "
            "core\n",
            reads, wall, cpu, share);
        printGoal("bench_tty_roundtrip", "CPU during 10 silent 500 ms reads over the pty",
                  format("%.2f %% of a core", share), "< 2 % of a core", share < 2.0);
        disconnect();
    }
    return share < 2.0 && addedMs < 1.0 ? 0 : 1;
}
