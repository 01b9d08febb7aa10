// What the adapter's latency timer costs the tester's bulk transfers, and what
// setting it to 1 ms and CR as the event character give back: Read All and
// Send All of the default table (vorn5_organ.csv) with the simulated adapter's
// timer at 16 ms (as Linux leaves a fresh FT232R), at 1 ms, and at 1 ms with
// CR as event character (as the tty driver and the udev rule set it), each as
// a ratio to its line floor; and the same Read All written as a plain pyserial
// loop (Debian's python3-serial) over vorn_simserver at each setting, as the
// peer a user would write.
//
//   build/bin/bench_latency            (about 30 seconds)
//
// The table is found beside this program, or at $VORN_TABLE; vorn_simserver
// beside it or at $VORN_SIMSERVER; the pyserial loop is bench/pyserial_read_all.py
// of the source tree (or $VORN_PYSERIAL_LOOP). Prints one "goal | ..." line
// and exits 1 when Read All at 1 ms with the event character is above 1.10 x
// its line floor.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "remote/bulk_transfer.h"
#include "sim/sim_driver.h"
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

// The adapter's receive side for one run.
struct Setting {
    int latencyMs;
    bool eventCr;  // CR as the event character
    std::string knobs() const {
        return "latency_ms=" + std::to_string(latencyMs) + (eventCr ? ",event_char=0x10d" : "");
    }
    // Each reply ends with CR: with the event character no reply waits for
    // the timer's grid.
    int gridMs() const { return eventCr ? 0 : latencyMs; }
};
const Setting fresh{16, false}, oneMs{1, false}, oneMsCr{1, true}, noTimer{0, false};

// The tester's own transfers at `setting`: on the in-process board, or
// through the tty driver on vorn_simserver's pseudo-terminal (`overPty`).
bool transfers(const ParamTable& base, const Setting& setting, Row& readAll, Row& sendAll,
               bool overPty = false) {
    const std::string knobs = setting.knobs();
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
               double(readUs) / double(readAllFloorUs(table, setting.gridMs()))};
    sendAll = {sendUs / 1e3, double(sendUs) / double(sendAllFloorUs(table)),
               double(sendUs) / double(sendAllFloorUs(table, setting.gridMs()))};
    benchLink.release();
    benchLink.unbindDriver();
    return true;
}

// The pyserial loop over vorn_simserver at `setting`: its own wall time for
// the exchanges, in ms, or a negative value when it could not run.
double pyserialReadAll(const std::string& tablePath, const Setting& setting) {
    SimServer server;
    if (!server.start(setting.knobs())) return -1;
    const std::string script = envOr("VORN_PYSERIAL_LOOP", besideMe(VORN_SOURCE_FROM_BIN "/bench/pyserial_read_all.py"));
    // Debian's interpreter, which has python3-serial, from an argument list:
    // the paths come from the environment and must not pass through a shell.
    std::vector<std::string> args = {"/usr/bin/python3", script, server.pty, tablePath};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    if (pid < 0) {
        close(out[0]);
        return -1;
    }
    std::string text;
    char buf[256];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || text.empty()) return -1;
    return std::atof(text.c_str());
}

// How late this machine's 5 ms sleeps wake right now, in ms on average. Each
// Read All row waits twice (for the reply, then through the 5 ms pause), and
// under load each wait ends late by about this much.
double meanOversleepMs(int count = 100) {
    using Clock = std::chrono::steady_clock;
    double sum = 0;
    for (int i = 0; i < count; ++i) {
        const auto t0 = Clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        sum += std::chrono::duration<double, std::milli>(Clock::now() - t0).count() - 5.0;
    }
    return sum / count;
}

}  // namespace

int main() {
    std::printf(
        "bench_latency: adapter latency timer at 16 ms, 1 ms, 1 ms with CR as event character and "
        "off; ratios to the line floor and, without CR, to the floor on the timer's grid; the goal "
        "is held at 1 ms with CR, against the line floor; load average %s\n",
        loadAverage().c_str());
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

    // The floors need the board's values: the first read fills them in.
    // Without the timer (0) as a reference: what the machine's own delays
    // (sleeps that wake late under load) add.
    Row read16, send16, read1, send1, read1cr, send1cr, read0, send0;
    if (!transfers(table, fresh, read16, send16) || !transfers(table, oneMs, read1, send1) ||
        !transfers(table, oneMsCr, read1cr, send1cr) || !transfers(table, noTimer, read0, send0))
        return 1;

    const char* heads[] = {"latency 16 ms", "latency 1 ms", "1 ms + event CR", "no timer"};
    std::printf("\n%-38s %17s %17s %17s %17s\n", "board in this process (sim driver)", heads[0],
                heads[1], heads[2], heads[3]);
    auto cell = [](const Row& r) { std::printf(" %8.0f ms %5.2fx", r.ms, r.ratio); };
    std::printf("%-38s", "Read All");
    for (const Row* r : {&read16, &read1, &read1cr, &read0}) cell(*r);
    std::printf("\n%-38s", "Send All");
    for (const Row* r : {&send16, &send1, &send1cr, &send0}) cell(*r);
    std::printf("\n");

    // The same Read All through the tty driver and as a user's pyserial loop,
    // against the same floor.
    const double floorMs = read1.ms / read1.ratio;
    Row ttyRead16, ttyRead1, ttyRead1cr, unused;
    if (!transfers(table, fresh, ttyRead16, unused, true) ||
        !transfers(table, oneMs, ttyRead1, unused, true) ||
        !transfers(table, oneMsCr, ttyRead1cr, unused, true))
        return 1;
    std::printf("\n%-38s %17s %17s %17s\n", "board in vorn_simserver on a pty", heads[0], heads[1],
                heads[2]);
    std::printf("%-38s", "Read All, tty driver");
    for (const Row* r : {&ttyRead16, &ttyRead1, &ttyRead1cr}) cell(*r);
    std::printf("\n");
    const double py16 = pyserialReadAll(tablePath, fresh), py1 = pyserialReadAll(tablePath, oneMs),
                 py1cr = pyserialReadAll(tablePath, oneMsCr);
    if (py16 < 0 || py1 < 0 || py1cr < 0) {
        std::printf("pyserial loop: not run (python3-serial missing? apt-get install python3-serial)\n");
    } else {
        std::printf("%-38s", "Read All, pyserial loop");
        for (double ms : {py16, py1, py1cr}) cell({ms, ms / floorMs, 0});
        std::printf("\n");
    }
    std::printf("\nagainst the floor on the timer's grid (each row rounded up to whole periods):\n");
    std::printf("%-38s %17.2fx %17.2fx\n", "Read All", read16.gridRatio, read1.gridRatio);
    std::printf("%-38s %17.2fx %17.2fx\n", "Send All", send16.gridRatio, send1.gridRatio);
    // A row of Read All (about 7.1 ms on the line) takes 8 ms at 1 ms alone:
    // 1.12 x the line floor is the chip's own least there. With CR as the
    // event character each reply leaves the chip with its CR, so the goal is
    // held against the line floor itself.
    const double lateMs = meanOversleepMs();
    const double floorRead = read1cr.ms / read1cr.ratio;
    std::printf(
        "\nload average %s; a 5 ms sleep wakes %.2f ms late on average: at two waits a "
        "row up to about %.0f ms of the %.0f ms Read All at 1 ms with CR takes over its floor\n",
        loadAverage().c_str(), lateMs, 2 * rows * lateMs, read1cr.ms - floorRead);
    const bool ok = read1cr.ratio <= readAllGoal;
    printGoal("bench_latency",
              "Read All, 91 rows, 1 ms with CR as event character, to its line floor",
              format("%.3f x (%.0f ms)", read1cr.ratio, read1cr.ms),
              format("<= %.2f x", readAllGoal), ok);
    return ok ? 0 : 1;
}
