// The tester's bulk transfers against the simulated board at line pace, in
// real time: Read All and Send All of 500 rows and an upload of 16384 words,
// each as a ratio to its floor (the line time of its bytes plus the pauses
// the program must make), and the CPU the process uses meanwhile. The
// transfers are the window's own code (remote/bulk_transfer.h), run without
// widgets.
//
// Two passes: the board in this process (the sim driver: the ratios), and the
// board in vorn_simserver on a pseudo-terminal reached through the tty driver
// (the CPU of the tester's side alone; the in-process board wakes for every
// byte on the line, both ways, and would be counted as the tester's).
//
//   build/bin/bench_remote_bulk            (about 90 seconds)
//
// The server is found beside this program, or at $VORN_SIMSERVER. Exits 1
// when a goal is missed: the ratios of the first pass, the CPU of the second.
#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "remote/bulk_transfer.h"
#include "link/drivers/driver.h"
#include "link/drivers/sim_driver.h"
#include "link/host.h"
#include "link/link_options.h"
#include "link/vorn_com.h"
#include "sim/board_model.h"
#include "sim/line_timing.h"

using namespace vorn;
using namespace vorn::bench;
using namespace vorn::remote;

namespace {

constexpr int rows = 500;
constexpr double ratioGoal = 1.10;
constexpr double cpuGoalPercent = 5.0;

uint64_t lineUs(const std::string& text) {
    return sim::wireUs(text.size());
}

// One exchange on the line: the command's bytes, the firmware's delay, the
// reply's bytes.
uint64_t exchangeUs(const std::string& command, const std::string& reply) {
    return lineUs(command) + sim::firmwareDelayUs + lineUs(reply);
}

struct Measure {
    const char* what;
    uint64_t floorUs = 0;
    uint64_t wallUs = 0;
    double cpu = 0;
};

// Which goals a pass is held to.
struct Goals {
    bool ratio;
    bool cpu;
};

bool report(const Measure& m, Goals goals) {
    const double ratio = double(m.wallUs) / double(m.floorUs);
    const double cpuPercent = 100.0 * m.cpu / (double(m.wallUs) / 1e6);
    const bool ratioOk = !goals.ratio || ratio <= ratioGoal;
    const bool cpuOk = !goals.cpu || cpuPercent < cpuGoalPercent;
    std::printf(
        "  %-34s floor %9.1f ms  measured %9.1f ms  ratio %.3f%s  CPU %5.2f%% of a core%s\n",
        m.what, m.floorUs / 1e3, m.wallUs / 1e3, ratio,
        goals.ratio ? (ratioOk ? " ok" : " MISSED") : "", cpuPercent,
        goals.cpu ? (cpuOk ? " ok" : " MISSED") : "");
    return ratioOk && cpuOk;
}

template <class F>
void run(Measure& m, F&& body) {
    Host& h = host();
    const double c0 = cpuSeconds();
    const uint64_t t0 = h.nowUs();
    body(t0);
    if (m.wallUs == 0) m.wallUs = h.nowUs() - t0;
    m.cpu = cpuSeconds() - c0;
}

void sleepPrecision() {
    // ---- what a 1 ms sleep really takes --------------------------------------------
    // With the thread's default timer slack and with the 1 us the transfers
    // set while they run.
    for (unsigned long slackNs : {0UL, 1000UL}) {
        const int oldSlack = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
        if (slackNs) prctl(PR_SET_TIMERSLACK, slackNs, 0, 0, 0);
        Host& h = host();
        const int n = 2000;
        uint64_t worst = 0;
        const uint64_t t0 = h.nowUs();
        for (int i = 0; i < n; ++i) {
            const uint64_t a = h.nowUs();
            h.sleepMs(1);
            worst = std::max(worst, h.nowUs() - a);
        }
        const double mean = double(h.nowUs() - t0) / n;
        std::printf(
            "host().sleepMs(1), timer slack %lu us: mean %.3f ms, worst %.3f ms over %d sleeps\n",
            (slackNs ? slackNs : (unsigned long)oldSlack) / 1000, mean / 1e3, worst / 1e3, n);
        prctl(PR_SET_TIMERSLACK, (unsigned long)oldSlack, 0, 0, 0);
    }
}

// The transfers of one pass. `sim` is the in-process board, when there is one.
bool transfers(Goals goals, SimDriver* sim) {
    bool ok = true;
    // A table of 500 parameter rows (and a title row, skipped).
    ParamTable table(rows + 2, 5);
    table.setCell(colNumber, 1, titleMark);
    for (int r = 2; r < rows + 2; ++r) {
        const int n = 1000 + r;
        table.setCell(colNumber, r, std::to_string(n));
        table.setCell(colValue, r, std::to_string(r % 128));
    }
    TransferHooks hooks;
    hooks.setValue = [&](int32_t row, const std::string& text) {
        table.setCell(colValue, row, text);
    };

    // ---- the simulated board and the link alone -------------------------------------
    // The same 500 set lines through a bare setParamAck loop: what the
    // in-process board (which wakes for every byte on the line, both ways) and
    // the byte-by-byte reply reader cost without the tester's code.
    {
        Measure m{"bare setParamAck loop, 500 lines"};
        for (int r = 2; r < rows + 2; ++r) {
            const std::string set = table.cell(colNumber, r) + "=" + table.cell(colValue, r);
            m.floorUs += exchangeUs(set + "!\r", set + "\r");
        }
        run(m, [&](uint64_t) {
            std::string reply;
            for (int r = 2; r < rows + 2; ++r)
                benchLink.setParamAck(table.cellInt(colNumber, r), table.cellInt(colValue, r), false, reply);
        });
        report(m, {false, false});  // for comparison only
    }

    // ---- Send All -----------------------------------------------------------------
    for (bool eeprom : {false, true}) {
        Measure m{eeprom ? "Send All, 500 rows, Save to EEPROM" : "Send All, 500 rows"};
        for (int r = 2; r < rows + 2; ++r) {
            const std::string set = table.cell(colNumber, r) + "=" + table.cell(colValue, r);
            // After "wen=1" the program waits 20 ms; the line's 6 bytes go out meanwhile.
            m.floorUs += exchangeUs(set + "!\r", set + "\r") + (eeprom ? 20'000 : 0);
        }
        TransferHooks h = hooks;
        h.writeEnable = [eeprom] { return eeprom; };
        run(m, [&](uint64_t) { sendAllParams(benchLink, table, h); });
        ok = report(m, goals) && ok;
    }

    // ---- Read All -----------------------------------------------------------------
    {
        Measure m{"Read All, 500 rows"};
        for (int r = 2; r < rows + 2; ++r) {
            const std::string n = table.cell(colNumber, r);
            m.floorUs += exchangeUs(n + "?\r", n + "=" + table.cell(colValue, r) + "\r") + 5'000;
        }
        run(m, [&](uint64_t) { readAllParams(benchLink, table, hooks); });
        ok = report(m, goals) && ok;
    }

    // ---- Upload of 16384 words --------------------------------------------------------
    {
        benchLink.longwordBuffer.assign(longwordBufferWords, 0);
        for (size_t i = 0; i < benchLink.longwordBuffer.size(); ++i)
            benchLink.longwordBuffer[i] = uint32_t(i * 2654435761u);
        const size_t count = longwordBufferWords;
        const std::string set = "8900=" + std::to_string(count);
        Measure m{"Upload, 16384 words"};
        // The set line's exchange, then a 1 ms pause before every word; a
        // word's 4 bytes (0.69 ms on the line) go out during the next pause,
        // so only the last word's bytes add to the pauses.
        m.floorUs = exchangeUs(set + "!\r", set + "\r") + count * 1000 + sim::wireUs(4);
        run(m, [&](uint64_t t0) {
            upstreamCore(benchLink, 8900, count, hooks);
            if (sim) {
                // Until the last byte has reached the board.
                host().sleepMs(5);
                m.wallUs = sim->board().received().back().atUs - t0;
            } else {
                // The last word is still on the line for its 0.69 ms.
                m.wallUs = host().nowUs() - t0 + sim::wireUs(4);
            }
        });
        ok = report(m, goals) && ok;
        // Counting every byte's line time on top of the pauses (as if no byte
        // could go out while the program sleeps) gives a floor the upload
        // beats by far; shown for comparison with other benches.
        const uint64_t serialFloorUs =
            exchangeUs(set + "!\r", set + "\r") + count * 1000 + sim::wireUs(4 * count);
        std::printf(
            "  %-34s against the pauses plus the line time of all %zu bytes (%.1f ms): %.3f\n", "",
            4 * count, serialFloorUs / 1e3, double(m.wallUs) / double(serialFloorUs));
        // The board confirms the whole core.
        std::string reply;
        benchLink.readReply(2000, reply);
        if (reply != "8900=OK " + std::to_string(count) + "\r") {
            std::printf("  the board did not confirm the core: %s\n", reply.c_str());
            ok = false;
        }
    }
    return ok;
}

}  // namespace

int main() {
    sleepPrecision();
    bool ok = true;

    // The adapter's latency timer at the 1 ms the tty driver and the udev rule
    // set; bench_latency shows what 16 ms costs.
    std::printf("board in this process (sim driver, latency timer 1 ms): ratio goal <= %.2f\n",
                ratioGoal);
    if (!connectBench("sim", "latency_ms=1")) return 1;
    ok = transfers({true, false}, dynamic_cast<SimDriver*>(benchLink.driver())) && ok;
    benchLink.release();
    benchLink.unbindDriver();

    std::printf(
        "board in vorn_simserver on a pseudo-terminal (tty driver, latency timer 1 ms): CPU goal "
        "< %.0f%%\n",
                cpuGoalPercent);
    SimServer server;
    if (!server.start("latency_ms=1") || !connectBench("tty", "", server.pty)) return 1;
    ok = transfers({false, true}, nullptr) && ok;
    benchLink.release();
    benchLink.unbindDriver();
    return ok ? 0 : 1;
}
