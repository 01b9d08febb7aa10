// What the adapter's latency timer costs the tester's bulk transfers, and what
// setting it to 1 ms gives back: Read All and Send All of the default table
// (vorn5_organ.csv) with the simulated adapter's timer at 16 ms (as Linux
// leaves a fresh FT232R) and at 1 ms, each as a ratio to its line floor; and
// the same Read All written as a plain pyserial loop (Debian's python3-serial)
// over vorn_simserver at both settings, as the peer a user would write.
//
//   build/bin/bench_latency            (about 25 seconds)
//
// The table is found beside this program, or at $VORN_TABLE; vorn_simserver
// beside it or at $VORN_SIMSERVER; the pyserial loop is bench/pyserial_read_all.py
// of the source tree (or $VORN_PYSERIAL_LOOP). Exits 1 when Read All at 1 ms is
// above 1.10 x its floor.
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "remote/bulk_transfer.h"
#include "link/drivers/sim_driver.h"
#include "link/host.h"
#include "remote/param_table_csv.h"
#include "sim/line_timing.h"

using namespace vorn;
using namespace vorn::bench;
using namespace vorn::remote;

namespace {

constexpr double readAllGoal = 1.10;

std::string besideMe(const char* name) {
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return name;
    const std::string dir(self, size_t(n));
    return dir.substr(0, dir.rfind('/') + 1) + name;
}

std::string envOr(const char* var, const std::string& fallback) {
    const char* v = std::getenv(var);
    return v && *v ? v : fallback;
}

uint64_t exchangeUs(const std::string& command, const std::string& reply) {
    return sim::wireUs(command.size()) + sim::firmwareDelayUs + sim::wireUs(reply.size());
}

// A row's time once the chip's timer has its say: every row starts when the
// last reply was passed on, and the timer's periods run from there, so the
// reply of a row shorter than a period comes at the period's end.
uint64_t onTimerGrid(uint64_t rowUs, int latencyMs) {
    const uint64_t period = uint64_t(latencyMs) * 1000;
    return period ? (rowUs + period - 1) / period * period : rowUs;
}

// Read All's floor once the table holds the board's values: per parameter row
// the query, the firmware's delay, the reply and the 5 ms pause; on the
// timer's grid of `latencyMs` when given.
uint64_t readAllFloorUs(const ParamTable& t, int latencyMs = 0) {
    uint64_t us = 0;
    for (int32_t r = 1; r < t.rowCount(); ++r) {
        if (t.isTitleRow(r)) continue;
        const std::string n = t.cell(colNumber, r);
        us += onTimerGrid(exchangeUs(n + "?\r", n + "=" + t.cell(colValue, r) + "\r") + 5000,
                          latencyMs);
    }
    return us;
}

// Send All's floor: per parameter row the set line with "!", the firmware's
// delay and the echoed line.
uint64_t sendAllFloorUs(const ParamTable& t, int latencyMs = 0) {
    uint64_t us = 0;
    for (int32_t r = 1; r < t.rowCount(); ++r) {
        if (t.isTitleRow(r)) continue;
        const std::string set = t.cell(colNumber, r) + "=" + t.cell(colValue, r);
        us += onTimerGrid(exchangeUs(set + "!\r", set + "\r"), latencyMs);
    }
    return us;
}

struct Row {
    double ms = 0;
    double ratio = 0;       // to the line floor
    double gridRatio = 0;   // to the floor on the timer's grid
};

// The tester's own transfers at `latencyMs`: on the in-process board, or
// through the tty driver on vorn_simserver's pseudo-terminal (`overPty`).
bool transfers(const ParamTable& base, int latencyMs, Row& readAll, Row& sendAll,
               bool overPty = false) {
    const std::string knobs = "latency_ms=" + std::to_string(latencyMs);
    SimServer server;
    if (overPty ? !server.start(knobs) || !connectBench("tty", "", server.pty)
                : !connectBench("sim", knobs))
        return false;
    ParamTable table = base;
    TransferHooks hooks;
    hooks.setValue = [&](int32_t row, const std::string& text) { table.setCell(colValue, row, text); };
    Host& h = host();
    uint64_t t0 = h.nowUs();
    readAllParams(benchLink, table, hooks);
    const uint64_t readUs = h.nowUs() - t0;
    t0 = h.nowUs();
    sendAllParams(benchLink, table, hooks);
    const uint64_t sendUs = h.nowUs() - t0;
    readAll = {readUs / 1e3, double(readUs) / double(readAllFloorUs(table)),
               double(readUs) / double(readAllFloorUs(table, latencyMs))};
    sendAll = {sendUs / 1e3, double(sendUs) / double(sendAllFloorUs(table)),
               double(sendUs) / double(sendAllFloorUs(table, latencyMs))};
    benchLink.release();
    benchLink.unbindDriver();
    return true;
}

// The pyserial loop over vorn_simserver at `latencyMs`: its own wall time for
// the exchanges, in ms, or a negative value when it could not run.
double pyserialReadAll(const std::string& tablePath, int latencyMs) {
    SimServer server;
    if (!server.start("latency_ms=" + std::to_string(latencyMs))) return -1;
    const std::string script = envOr("VORN_PYSERIAL_LOOP", VORN_SOURCE_DIR "/bench/pyserial_read_all.py");
    // Debian's interpreter, which has python3-serial.
    const std::string cmd = "/usr/bin/python3 '" + script + "' '" + server.pty + "' '" + tablePath + "'";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return -1;
    char line[256] = {};
    double ms = -1;
    if (fgets(line, sizeof line, p)) ms = std::atof(line);
    if (pclose(p) != 0) return -1;
    return ms;
}

}  // namespace

int main() {
    const std::string tablePath = envOr("VORN_TABLE", besideMe("vorn5_organ.csv"));
    ParamTable table;
    try {
        table = loadTableFile(tablePath);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "cannot load the table: %s\n", e.what());
        return 1;
    }
    int rows = 0;
    for (int32_t r = 1; r < table.rowCount(); ++r) rows += table.isTitleRow(r) ? 0 : 1;
    std::printf("default table %s: %d parameter rows\n", tablePath.c_str(), rows);

    // The floors need the board's values: one read at 1 ms fills them in.
    // Without the timer (0) as a reference: what the machine's own delays
    // (sleeps that wake late under load) add.
    Row read16, send16, read1, send1, read0, send0;
    if (!transfers(table, 16, read16, send16) || !transfers(table, 1, read1, send1) ||
        !transfers(table, 0, read0, send0))
        return 1;

    std::printf("\n%-40s %16s %16s %16s\n", "board in this process (sim driver)", "latency 16 ms",
                "latency 1 ms", "no timer");
    auto line = [](const char* what, const Row& a, const Row& b, const Row& c) {
        std::printf("%-40s %8.0f ms %5.2fx %8.0f ms %5.2fx %8.0f ms %5.2fx\n", what, a.ms, a.ratio,
                    b.ms, b.ratio, c.ms, c.ratio);
    };
    line("Read All", read16, read1, read0);
    line("Send All", send16, send1, send0);

    // The same Read All as a user's pyserial loop, against the same floor.
    const double floorMs = read1.ms / read1.ratio;
    Row ttyRead16, ttyRead1, unused;
    if (!transfers(table, 16, ttyRead16, unused, true) || !transfers(table, 1, ttyRead1, unused, true))
        return 1;
    std::printf("\n%-40s %16s %16s\n", "board in vorn_simserver on a pty", "latency 16 ms",
                "latency 1 ms");
    std::printf("%-40s %8.0f ms %5.2fx %8.0f ms %5.2fx\n", "Read All, tty driver", ttyRead16.ms,
                ttyRead16.ratio, ttyRead1.ms, ttyRead1.ratio);
    const double py16 = pyserialReadAll(tablePath, 16), py1 = pyserialReadAll(tablePath, 1);
    if (py16 < 0 || py1 < 0) {
        std::printf("pyserial loop: not run (python3-serial missing? apt-get install python3-serial)\n");
    } else {
        std::printf("%-40s %8.0f ms %5.2fx %8.0f ms %5.2fx\n",
                    "Read All, pyserial loop", py16, py16 / floorMs, py1, py1 / floorMs);
    }
    std::printf("\nagainst the floor on the timer's grid (each row rounded up to whole periods):\n");
    std::printf("%-40s %14.2fx %14.2fx\n", "Read All", read16.gridRatio, read1.gridRatio);
    std::printf("%-40s %14.2fx %14.2fx\n", "Send All", send16.gridRatio, send1.gridRatio);
    // A row of Read All (about 7.1 ms on the line) takes 8 ms at 1 ms: 1.12 x
    // the line floor is the chip's own least. The goal is held against the
    // floor on the grid.
    const bool ok = read1.gridRatio <= readAllGoal;
    std::printf("\nRead All at 1 ms: %.3f x its line floor, %.3f x its floor on the timer's grid "
                "(goal <= %.2f): %s\n",
                read1.ratio, read1.gridRatio, readAllGoal, ok ? "ok" : "MISSED");
    return ok ? 0 : 1;
}
