// The tester's bulk transfers against the simulated board at line pace, in
// real time: Read All and Send All of 500 rows and an upload of 16384 words,
// each as a ratio to its floor (the line time of its bytes plus the pauses
// the program must make), and the CPU the process uses meanwhile. The
// transfers are the window's own code (remote/bulk_transfer.h), Read All and
// Send All through the tester's core as the window and vornctl run them.
//
// The adapter runs as the tty driver and the udev rule set it: latency timer
// 1 ms and CR as event character, so every reply leaves the chip with its CR
// and the floors are the line's own (bench_latency shows what the timer costs
// without the event character).
//
// Two passes: the board in this process (the sim driver: the ratios), and the
// board in vorn_simserver on a pseudo-terminal reached through the tty driver
// (the CPU of the tester's side alone; the in-process board wakes for every
// byte on the line, both ways, and would be counted as the tester's). Then
// the pty pass's Read All beside `vornctl table read` of the same table, on
// servers started the same way, as the reference it must agree with
// (compareWithVornctl says how).
//
//   build/bin/bench_remote_bulk [in-process|pty|vornctl]
//       (about 2 minutes in all; vornctl: the comparison alone, 45 s)
//   build/bin/bench_remote_bulk read-all PTY FROM TO
//       (the comparison's own: one Read All on PTY, its CPU over rows FROM-TO)
//
// vorn_simserver and vornctl are found beside this program, or at
// $VORN_SIMSERVER and $VORN_VORNCTL. Prints one "goal | ..." line per goal and
// exits 1 when one is missed.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "link/host.h"
#include "link/vorn_com.h"
#include "remote/bulk_transfer.h"
#include "remote/param_table_csv.h"
#include "remote/tester_core.h"
#include "remote/tester_face.h"
#include "sim/board_model.h"
#include "sim/line_timing.h"
#include "sim/sim_driver.h"

using namespace vorn;
using namespace vorn::bench;
using namespace vorn::remote;

namespace {

constexpr const char* benchName = "bench_remote_bulk";
constexpr int rows = 500;
constexpr double ratioGoal = 1.10;
constexpr double cpuGoalPercent = 5.0;
constexpr double agreeGoalPercent = 5.0;
// The adapter as the tty driver and the udev rule leave it.
constexpr const char* adapterKnobs = "latency_ms=1,event_char=0x10d";

uint64_t lineUs(const std::string& text) {
    return sim::wireUs(text.size());
}

// One exchange on the line: the command's bytes, the firmware's delay, the
// reply's bytes.
uint64_t exchangeUs(const std::string& command, const std::string& reply) {
    return lineUs(command) + sim::firmwareDelayUs + lineUs(reply);
}

// A table of 500 parameter rows after a title row.
ParamTable benchTable() {
    ParamTable table(rows + 2, 5);
    table.setCell(colNumber, 0, "Param");
    table.setCell(colValue, 0, "Value");
    table.setCell(colNumber, 1, titleMark);
    for (int r = 2; r < rows + 2; ++r) {
        table.setCell(colNumber, r, std::to_string(1000 + r));
        table.setCell(colValue, r, std::to_string(r % 128));
    }
    return table;
}

// Rows of a Read All between which its CPU is taken: where vornctl's progress
// lines say 10 % and 90 % read. Between them both sides only read rows; their
// start (code paged in, the table loaded, the ready wait) and their end (the
// table written, the exit) stay outside.
struct RowWindow {
    int from = -1, to = -1;
    bool known() const { return from > 0 && to > from; }
};

// The tester's face without widgets: values go into the table, the rest is
// dropped. Read All and Send All run through the tester's core, as in the
// window and in vornctl, with the hooks it gives them.
class BenchFace : public TesterFace {
  public:
    explicit BenchFace(ParamTable& table, bool eeprom = false) : m_table(table), m_eeprom(eeprom) {}
    void logLine(const QString&) override {}
    void boardLine(const std::string&) override {}
    void valueFromBoard(int32_t row, const std::string& text) override {
        m_table.setCell(colValue, row, text);
    }
    bool writeEnable() override { return m_eeprom; }
    // A row the board did not answer in time: the transfer's figures are not
    // those of a whole transfer.
    void rowRead(int32_t, const std::string& reply) override {
        unanswered += reply == timeoutReply;
    }
    void rowSent(int32_t, const std::string& reply) override {
        unanswered += reply == timeoutReply;
    }
    int unanswered = 0;
    // The process's CPU clock read as the rows of `window` are done, as the
    // bench reads vornctl's when its progress line for them comes.
    void progress(int row) override {
        if (row == window.from) cpuFrom = processCpuSeconds();
        if (row == window.to) cpuTo = processCpuSeconds();
    }
    RowWindow window;
    double cpuFrom = -1, cpuTo = -1;

  private:
    ParamTable& m_table;
    bool m_eeprom;
};

// The hooks the tester's core hands the upload: Stop asked every 16 words.
TransferHooks uploadHooks() {
    TransferHooks hooks;
    hooks.betweenRows = [](int32_t) {
        host().waitPass();
        return false;
    };
    return hooks;
}

struct Measure {
    std::string what;
    uint64_t floorUs = 0;
    uint64_t wallUs = 0;
    double cpu = 0;
    double windowCpu = -1;  // over the rows of a RowWindow, when asked
    int unanswered = 0;     // rows the board did not answer in time
    double ratio() const { return double(wallUs) / double(floorUs); }
    double cpuPercent() const { return 100.0 * cpu / (double(wallUs) / 1e6); }
};

// Which goals a pass is held to.
struct Goals {
    bool ratio;
    bool cpu;
};

// A transfer with rows the board left unanswered meets no goal: its figures
// are not those of the whole transfer.
bool report(const Measure& m, Goals goals, const char* pass) {
    std::printf("  %-34s floor %9.1f ms  measured %9.1f ms  ratio %.3f  CPU %5.2f%% of a core\n",
                m.what.c_str(), m.floorUs / 1e3, m.wallUs / 1e3, m.ratio(), m.cpuPercent());
    const std::string unanswered =
        m.unanswered ? format(", %d rows unanswered", m.unanswered) : std::string();
    if (m.unanswered) std::printf("  %-34s %d rows unanswered\n", "", m.unanswered);
    bool ok = true;
    if (goals.ratio) {
        const bool met = m.ratio() <= ratioGoal && !m.unanswered;
        printGoal(benchName, m.what + ", " + pass + ", to its floor",
                  format("%.3f x (%.0f ms)", m.ratio(), m.wallUs / 1e3) + unanswered,
                  format("<= %.2f x", ratioGoal), met);
        ok = met;
    }
    if (goals.cpu) {
        const bool met = m.cpuPercent() < cpuGoalPercent && !m.unanswered;
        printGoal(benchName, m.what + ", " + pass + ", CPU",
                  format("%.2f %% of a core", m.cpuPercent()) + unanswered,
                  format("< %.0f %% of a core", cpuGoalPercent), met);
        ok = ok && met;
    }
    return ok;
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
    // What a 1 ms sleep really takes, with the thread's default timer slack
    // and with the 1 us the transfers set while they run.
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

uint64_t readAllFloorUs(const ParamTable& table) {
    uint64_t us = 0;
    for (int r = 2; r < rows + 2; ++r) {
        const std::string n = table.cell(colNumber, r);
        us += exchangeUs(n + "?\r", n + "=" + table.cell(colValue, r) + "\r") + 5'000;
    }
    return us;
}

// Read All of the bench's table through benchLink; its CPU over the rows of
// `window` too, when given.
Measure readAll(RowWindow window = {}) {
    ParamTable table = benchTable();
    Measure m{"Read All, 500 rows"};
    m.floorUs = readAllFloorUs(table);
    BenchFace face(table);
    face.window = window;
    TesterCore core(benchLink, face);
    run(m, [&](uint64_t) { core.readAll(table); });
    if (face.cpuFrom >= 0 && face.cpuTo >= 0) m.windowCpu = face.cpuTo - face.cpuFrom;
    m.unanswered = face.unanswered;
    return m;
}

// The transfers of one pass. `sim` is the in-process board, when there is one.
bool transfers(Goals goals, SimDriver* sim, const char* pass) {
    bool ok = true;
    ParamTable table = benchTable();

    // ---- the simulated board and the link alone -------------------------------------
    // The same 500 set lines through a bare setParamAck loop: what the board
    // and the byte-by-byte reply reader cost without the tester's code.
    {
        Measure m{"bare setParamAck loop, 500 lines"};
        for (int r = 2; r < rows + 2; ++r) {
            const std::string set = table.cell(colNumber, r) + "=" + table.cell(colValue, r);
            m.floorUs += exchangeUs(set + "!\r", set + "\r");
        }
        run(m, [&](uint64_t) {
            std::string reply;
            for (int r = 2; r < rows + 2; ++r)
                benchLink.setParamAck(table.cellInt(colNumber, r), table.cellInt(colValue, r),
                                      false, reply);
        });
        report(m, {false, false}, pass);  // for comparison only
    }

    // ---- Send All -----------------------------------------------------------------
    for (bool eeprom : {false, true}) {
        Measure m{eeprom ? "Send All, 500 rows, Save to EEPROM" : "Send All, 500 rows"};
        for (int r = 2; r < rows + 2; ++r) {
            const std::string set = table.cell(colNumber, r) + "=" + table.cell(colValue, r);
            // After "wen=1" the program waits 20 ms; the line's 6 bytes go out meanwhile.
            m.floorUs += exchangeUs(set + "!\r", set + "\r") + (eeprom ? 20'000 : 0);
        }
        BenchFace face(table, eeprom);
        TesterCore core(benchLink, face);
        run(m, [&](uint64_t) { core.sendAll(table); });
        m.unanswered = face.unanswered;
        ok = report(m, goals, pass) && ok;
    }

    // ---- Read All -----------------------------------------------------------------
    ok = report(readAll(), goals, pass) && ok;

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
        const TransferHooks h = uploadHooks();
        run(m, [&](uint64_t t0) {
            upstreamCore(benchLink, 8900, count, h);
            if (sim) {
                // Until the last byte has reached the board.
                host().sleepMs(5);
                m.wallUs = sim->board().received().back().atUs - t0;
            } else {
                // The last word is still on the line for its 0.69 ms.
                m.wallUs = host().nowUs() - t0 + sim::wireUs(4);
            }
        });
        ok = report(m, goals, pass) && ok;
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
            printGoal(benchName, std::string("Upload, 16384 words, ") + pass + ", confirmed",
                      "no: " + reply.substr(0, reply.find('\r')), "8900=OK 16384", false);
            ok = false;
        }
    }
    return ok;
}

// ---- the reference: vornctl table read on the same server ---------------------------

// The milliseconds of the step `name` in vornctl's run record (one JSON line;
// each step is {"detail":...,"ms":N,"result":...,"step":"name"}); < 0 when absent.
double recordStepMs(const std::string& record, const std::string& name) {
    const size_t at = record.find("\"step\":\"" + name + "\"");
    if (at == std::string::npos) return -1;
    const size_t ms = record.rfind("\"ms\":", at);
    if (ms == std::string::npos || record.rfind('{', at) > ms) return -1;
    return std::atof(record.c_str() + ms + 5);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The middle of a figure's rounds: a round that a busy moment of the machine
// stretched moves it little.
double median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The last line a program wrote, to say why it failed.
std::string lastLine(std::string out) {
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out.substr(out.find_last_of('\n') + 1);
}

// One `vornctl table read` of the table at `tablePath` on the server at `pty`,
// kept on CPU `cpu` when that is not negative: the milliseconds of its "read
// parameters" step (from its record) and its CPU over the rows between its
// "reading: 10%" and "reading: 90%" lines, taken from its CPU clock as each
// line arrives. It prints the line right after the row's reply and then
// sleeps through the 5 ms pause, so the clock is read while it waits.
struct VornctlRead {
    ProgramRun run;
    double stepMs = -1;
    double windowCpu = -1;
    RowWindow window;
    std::string failed;  // why the run gives no figure; empty when it does
};

VornctlRead vornctlRead(const std::string& pty, const std::string& tablePath,
                        const std::string& record, const std::string& outPath, int cpu = -1) {
    VornctlRead r;
    double cpuFrom = -1, cpuTo = -1;
    std::remove(record.c_str());
    const auto onLine = [&](pid_t pid, const std::string& line) {
        int percent = 0, done = 0, total = 0;
        if (std::sscanf(line.c_str(), "reading: %d%% (%d/%d)", &percent, &done, &total) != 3)
            return;
        if (percent == 10) {
            cpuFrom = processCpuSeconds(pid);
            r.window.from = done;
        } else if (percent == 90) {
            cpuTo = processCpuSeconds(pid);
            r.window.to = done;
        }
    };
    r.run = runProgram(
        {siblingProgram("VORN_VORNCTL", "vornctl"), "--tty-device", pty + "=BENCH", "--device",
         "BENCH", "--record", record, "table", "read", outPath, "--template", tablePath},
        onLine, cpu);
    r.stepMs = recordStepMs(readFile(record), "read parameters");
    if (cpuFrom >= 0 && cpuTo >= 0) r.windowCpu = cpuTo - cpuFrom;
    if (!r.run.exited || r.run.status != 0 || r.stepMs < 0)
        r.failed = "vornctl table read failed (exit " + std::to_string(r.run.status) + ": " +
                   lastLine(r.run.out) + ")";
    else if (!r.window.known() || r.windowCpu < 0)
        r.failed = "vornctl printed no \"reading: 10%\" and \"reading: 90%\" lines";
    if (!r.failed.empty()) std::printf("%s", r.run.out.c_str());
    return r;
}

// The bench's side of a round: this program again (`read-all`), in a fresh
// process as vornctl is, its Read All on the server at `pty`; it answers one
// line "read-all <wall us> <CPU s over the window's rows>".
StartedProgram startBenchReadAll(const std::string& pty, RowWindow window, int cpu) {
    return startProgram(
        {"/proc/self/exe", "read-all", pty, std::to_string(window.from), std::to_string(window.to)},
        cpu);
}

// What `bench_remote_bulk read-all PTY FROM TO` does.
int readAllChild(const std::string& pty, RowWindow window) {
    if (!connectBench("tty", "", pty)) return 1;
    const Measure m = readAll(window);
    benchLink.release();
    benchLink.unbindDriver();
    if (m.unanswered) {
        std::printf("%d rows unanswered\n", m.unanswered);
        return 1;
    }
    std::printf("read-all %llu %.9f\n", (unsigned long long)m.wallUs, m.windowCpu);
    return m.windowCpu < 0 ? 1 : 0;
}

// The pty pass's Read All beside `vornctl table read` of the same table, in
// `rounds` rounds. The CPU of a few milliseconds a second that either takes
// moves by a third from run to run with what else the machine does and on
// which core it wakes, and both move alike only when they run at the same
// time: so in each round both run at once, each on a server of its own
// started the same way (swapped from round to round), both kept on the same
// core (each core in turn), each a fresh process. Each side's CPU is taken
// over the same rows (RowWindow) from its process's CPU clock, its wall time
// over its whole Read All; each round gives one ratio of the bench to vornctl,
// and the goal holds the median of those ratios.
bool compareWithVornctl(SimServer& first, SimServer& second, int rounds) {
    const std::string stem = "/tmp/bench_remote_bulk_" + std::to_string(getpid());
    const std::string full = stem + "_500.csv", out = stem + "_out.csv",
                      record = stem + "_record.json";
    saveTableFile(benchTable(), full);
    const std::vector<int> cpus = allowedCpus();

    std::vector<double> benchWall, benchCpu, ctlWall, ctlCpu, wallRatio, cpuRatio;
    std::string why;
    // A run of vornctl alone first: its progress lines name the rows, and the
    // files and programs are in the page cache when the rounds start.
    const VornctlRead alone = vornctlRead(first.pty, full, record, out);
    const RowWindow window = alone.window;
    why = alone.failed;
    for (int i = 0; i < rounds && why.empty(); ++i) {
        const int cpu = cpus.empty() ? -1 : cpus[size_t(i) % cpus.size()];
        SimServer& ctlServer = i % 2 ? second : first;
        SimServer& benchServer = i % 2 ? first : second;
        std::fflush(stdout);
        StartedProgram bench = startBenchReadAll(benchServer.pty, window, cpu);
        const VornctlRead ctl = vornctlRead(ctlServer.pty, full, record, out, cpu);
        const ProgramRun b = finishProgram(bench);
        unsigned long long wallUs = 0;
        double cpuS = -1;
        const size_t at = b.out.rfind("read-all ");
        if (!b.exited || b.status != 0 || at == std::string::npos ||
            std::sscanf(b.out.c_str() + at, "read-all %llu %lf", &wallUs, &cpuS) != 2) {
            std::printf("%s", b.out.c_str());
            why = "the bench's Read All failed (exit " + std::to_string(b.status) + ": " +
                  lastLine(b.out) + ")";
        } else if (!ctl.failed.empty()) {
            why = ctl.failed;
        } else if (ctl.window.from != window.from || ctl.window.to != window.to) {
            why = "vornctl's progress lines moved from run to run";
        }
        if (!why.empty()) break;
        benchWall.push_back(double(wallUs) / 1e6);
        benchCpu.push_back(cpuS);
        ctlWall.push_back(ctl.stepMs / 1e3);
        ctlCpu.push_back(ctl.windowCpu);
        wallRatio.push_back(benchWall.back() / ctlWall.back());
        cpuRatio.push_back(benchCpu.back() / ctlCpu.back());
        std::printf(
            "  round %d (CPU %d): bench %.3f s, %.2f ms CPU; vornctl %.3f s, %.2f ms CPU "
            "(%+.1f %%)\n",
            i + 1, cpu, benchWall.back(), benchCpu.back() * 1e3, ctlWall.back(),
            ctlCpu.back() * 1e3, 100 * (cpuRatio.back() - 1));
    }
    for (const std::string& f : {full, out, record}) std::remove(f.c_str());
    if (!why.empty()) {
        printGoal(benchName, "Read All over the pty: bench and vornctl table read, wall", why,
                  format("within %.0f %%", agreeGoalPercent), false);
        return false;
    }
    const double wallApart = 100.0 * (median(wallRatio) - 1),
                 cpuApart = 100.0 * (median(cpuRatio) - 1);
    const double bw = median(benchWall), cw = median(ctlWall);
    const double bc = median(benchCpu), cc = median(ctlCpu);
    const int windowRows = window.to - window.from;
    std::printf("  %-38s %12s %12s  %s\n", "Read All, 500 rows, median round", "bench", "vornctl",
                "median of the rounds' ratios");
    std::printf("  %-38s %10.3f s %10.3f s  %+.1f %%\n", "wall", bw, cw, wallApart);
    std::printf("  %-38s %9.2f ms %9.2f ms  %+.1f %%\n",
                format("CPU, the %d rows after row %d", windowRows, window.from).c_str(), bc * 1e3,
                cc * 1e3, cpuApart);
    std::printf("  %-38s %9.2f %% %9.2f %%\n", "CPU, share of a core over those rows",
                100 * bc / (bw * windowRows / rows), 100 * cc / (cw * windowRows / rows));
    const bool wallMet = std::abs(wallApart) <= agreeGoalPercent;
    const bool cpuMet = std::abs(cpuApart) <= agreeGoalPercent;
    printGoal(benchName, "Read All over the pty: bench and vornctl table read, wall",
              format("%.3f s and %.3f s (%+.1f %%)", bw, cw, wallApart),
              format("within %.0f %%", agreeGoalPercent), wallMet);
    printGoal(
        benchName,
        format("Read All over the pty: bench and vornctl table read, CPU over %d rows", windowRows),
        format("%.1f ms and %.1f ms (%+.1f %%)", bc * 1e3, cc * 1e3, cpuApart),
        format("within %.0f %%", agreeGoalPercent), cpuMet);
    return wallMet && cpuMet;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string only = argc > 1 ? argv[1] : "";
    if (only == "read-all" && argc == 5)
        return readAllChild(argv[2], RowWindow{std::atoi(argv[3]), std::atoi(argv[4])});
    if (!only.empty() && only != "in-process" && only != "pty" && only != "vornctl") {
        std::fprintf(stderr, "usage: bench_remote_bulk [in-process|pty|vornctl]\n");
        return 2;
    }
    std::printf(
        "bench_remote_bulk: adapter latency timer 1 ms with CR as event character (%s, as the tty "
        "driver and the udev rule set it): floors are line floors; load average %s\n",
        adapterKnobs, loadAverage().c_str());
    if (only != "vornctl") sleepPrecision();
    bool ok = true;

    if (only.empty() || only == "in-process") {
        std::printf("board in this process (sim driver): ratio goal <= %.2f\n", ratioGoal);
        if (!connectBench("sim", adapterKnobs)) return 1;
        ok = transfers({true, false}, dynamic_cast<SimDriver*>(benchLink.driver()), "in process") &&
             ok;
        benchLink.release();
        benchLink.unbindDriver();
    }

    if (only.empty() || only == "pty" || only == "vornctl") {
        SimServer server;
        if (!server.start(adapterKnobs)) return 1;
        if (only != "vornctl") {
            std::printf(
                "board in vorn_simserver on a pseudo-terminal (tty driver): CPU goal < %.0f%%\n",
                cpuGoalPercent);
            if (!connectBench("tty", "", server.pty)) return 1;
            ok = transfers({false, true}, nullptr, "pty") && ok;
            benchLink.release();
            benchLink.unbindDriver();
        }
        if (only == "vornctl") {
            SimServer second;
            if (!second.start(adapterKnobs)) return 1;
            std::printf(
                "the same Read All beside vornctl table read, both at once on the same core:\n");
            ok = compareWithVornctl(server, second, 9) && ok;
        }
    }
    if (only.empty()) {
        // The comparison in a process of its own, as vornctl starts: after the
        // passes above this process spent some 2.5 ms more CPU over the same
        // 4 s Read All (6 % against vornctl, 1 % in a fresh process), something
        // of the earlier passes still waking beside it.
        std::fflush(stdout);
        const ProgramRun own = runProgram({"/proc/self/exe", "vornctl"});
        std::fputs(own.out.c_str(), stdout);
        ok = own.exited && own.status == 0 && ok;
    }
    std::printf("load average %s\n", loadAverage().c_str());
    return ok ? 0 : 1;
}
