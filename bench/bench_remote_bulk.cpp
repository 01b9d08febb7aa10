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
// byte on the line, both ways, and would be counted as the tester's). On the
// same server `vornctl table read` of the same table is run as the reference
// the pty pass must agree with.
//
//   build/bin/bench_remote_bulk [in-process|pty|vornctl]
//       (about 2 minutes for both passes; vornctl: the comparison alone)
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
    double ratio() const { return double(wallUs) / double(floorUs); }
    double cpuPercent() const { return 100.0 * cpu / (double(wallUs) / 1e6); }
};

// Which goals a pass is held to.
struct Goals {
    bool ratio;
    bool cpu;
};

bool report(const Measure& m, Goals goals, const char* pass) {
    std::printf("  %-34s floor %9.1f ms  measured %9.1f ms  ratio %.3f  CPU %5.2f%% of a core\n",
                m.what.c_str(), m.floorUs / 1e3, m.wallUs / 1e3, m.ratio(), m.cpuPercent());
    bool ok = true;
    if (goals.ratio) {
        const bool met = m.ratio() <= ratioGoal;
        printGoal(benchName, m.what + ", " + pass + ", to its floor",
                  format("%.3f x (%.0f ms)", m.ratio(), m.wallUs / 1e3),
                  format("<= %.2f x", ratioGoal), met);
        ok = met;
    }
    if (goals.cpu) {
        const bool met = m.cpuPercent() < cpuGoalPercent;
        printGoal(benchName, m.what + ", " + pass + ", CPU",
                  format("%.2f %% of a core", m.cpuPercent()),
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

// Read All of the bench's table through benchLink.
Measure readAll() {
    ParamTable table = benchTable();
    Measure m{"Read All, 500 rows"};
    m.floorUs = readAllFloorUs(table);
    BenchFace face(table);
    TesterCore core(benchLink, face);
    run(m, [&](uint64_t) { core.readAll(table); });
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

// The middle of a figure's rounds. vornctl's CPU for Read All is the
// difference of two runs' CPU, each a few milliseconds apart from round to
// round; the least of such differences is the one where the shorter run
// happened to cost most, so it reads low. The median of each run, taken
// apart, holds still, and a busy round on either side moves it little.
double median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// One `vornctl table read` of `templatePath` on the server at `pty`.
ProgramRun vornctlRead(const std::string& pty, const std::string& templatePath,
                       const std::string& record, const std::string& outPath) {
    std::remove(record.c_str());
    return runProgram({siblingProgram("VORN_VORNCTL", "vornctl"), "--tty-device", pty + "=BENCH",
                       "--device", "BENCH", "--record", record, "table", "read", outPath,
                       "--template", templatePath});
}

// The pty pass's Read All beside vornctl's, on the same server, `rounds`
// times each, in turn; the median round of each. The link is closed while
// vornctl holds the port and opened again afterwards.
bool compareWithVornctl(SimServer& server, int rounds) {
    const std::string stem = "/tmp/bench_remote_bulk_" + std::to_string(getpid());
    const std::string full = stem + "_500.csv", firstRows = stem + "_first_rows.csv",
                      out = stem + "_out.csv", record = stem + "_record.json";
    // The same table with all but its first `warmRows` parameter rows made
    // title rows: vornctl loads and writes as much and waits for the board as
    // long; its first rows take the cold start (code paged in, symbols bound)
    // that the bench's later rounds no longer pay. The difference is the CPU
    // of the other rows, scaled to all 500.
    constexpr int warmRows = 50;
    ParamTable warm = benchTable();
    for (int r = 2 + warmRows; r < rows + 2; ++r) warm.setCell(colNumber, r, titleMark);
    saveTableFile(benchTable(), full);
    saveTableFile(warm, firstRows);

    std::vector<double> benchWall, benchCpu, ctlWall, ctlRunCpu, ctlBaseCpu;
    std::string why;
    for (int i = 0; i < rounds && why.empty(); ++i) {
        if (!connectBench("tty", "", server.pty)) {
            why = "cannot open the server's port";
            break;
        }
        const Measure m = readAll();
        benchLink.release();
        benchLink.unbindDriver();
        benchWall.push_back(m.wallUs / 1e6);
        benchCpu.push_back(m.cpu);
        // What vornctl spends around Read All (start, table files, ready wait).
        // The short run before and after the whole one: a program started
        // right after itself starts warmer, so a short run only ever before
        // would count some of its start as the rows' work.
        const ProgramRun before = vornctlRead(server.pty, firstRows, record, out);
        const ProgramRun run = vornctlRead(server.pty, full, record, out);
        const double stepMs = recordStepMs(readFile(record), "read parameters");
        const ProgramRun after = vornctlRead(server.pty, firstRows, record, out);
        ProgramRun base = before;
        base.exited = before.exited && after.exited;
        base.cpuS = (before.cpuS + after.cpuS) / 2;
        const double readCpu = (run.cpuS - base.cpuS) * rows / (rows - warmRows);
        if (!base.exited || !run.exited || run.status != 0 || stepMs < 0) {
            why = "vornctl table read failed (exit " + std::to_string(run.status) + ")";
            std::printf("%s%s", base.out.c_str(), run.out.c_str());
            break;
        }
        ctlWall.push_back(stepMs / 1e3);
        ctlRunCpu.push_back(run.cpuS);
        ctlBaseCpu.push_back(base.cpuS);
        std::printf(
            "  round %d: bench %.3f s, %.1f ms CPU; vornctl %.3f s, %.1f ms CPU for Read All "
            "(%.1f ms the run, %.1f ms reading %d rows)\n",
            i + 1, m.wallUs / 1e6, m.cpu * 1e3, stepMs / 1e3, readCpu * 1e3, run.cpuS * 1e3,
            base.cpuS * 1e3, warmRows);
    }
    for (const std::string& f : {full, firstRows, out, record}) std::remove(f.c_str());
    if (!why.empty()) {
        printGoal(benchName, "Read All over the pty: bench and vornctl table read, wall", why,
                  format("within %.0f %%", agreeGoalPercent), false);
        return false;
    }
    const double bw = median(benchWall), bc = median(benchCpu), cw = median(ctlWall);
    const double cc = (median(ctlRunCpu) - median(ctlBaseCpu)) * rows / (rows - warmRows);
    const double wallApart = 100.0 * (bw - cw) / cw, cpuApart = 100.0 * (bc - cc) / cc;
    std::printf("  %-34s %12s %12s\n", "Read All, 500 rows, median round", "bench", "vornctl");
    std::printf("  %-34s %10.3f s %10.3f s  (%+.1f %%)\n", "wall", bw, cw, wallApart);
    std::printf(
        "  %-34s %9.1f ms %9.1f ms  (%+.1f %%; vornctl: its 450 rows after the first 50, x "
        "500/450)\n",
        "CPU", bc * 1e3, cc * 1e3, cpuApart);
    std::printf("  %-34s %9.2f %% %9.2f %%\n", "CPU, share of a core", 100 * bc / bw,
                100 * cc / cw);
    const bool wallMet = std::abs(wallApart) <= agreeGoalPercent;
    const bool cpuMet = std::abs(cpuApart) <= agreeGoalPercent;
    printGoal(benchName, "Read All over the pty: bench and vornctl table read, wall",
              format("%.3f s and %.3f s (%+.1f %%)", bw, cw, wallApart),
              format("within %.0f %%", agreeGoalPercent), wallMet);
    printGoal(benchName, "Read All over the pty: bench and vornctl table read, CPU",
              format("%.1f ms and %.1f ms (%+.1f %%)", bc * 1e3, cc * 1e3, cpuApart),
              format("within %.0f %%", agreeGoalPercent), cpuMet);
    return wallMet && cpuMet;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string only = argc > 1 ? argv[1] : "";
    if (!only.empty() && only != "in-process" && only != "pty" && only != "vornctl") {
        std::fprintf(stderr, "usage: bench_remote_bulk [in-process|pty|vornctl]\n");
        return 2;
    }
    std::printf(
        "bench_remote_bulk: adapter latency timer 1 ms with CR as event character (%s, as the tty "
        "driver and the udev rule set it): floors are line floors; load average %s\n",
        adapterKnobs, loadAverage().c_str());
    sleepPrecision();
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
            std::printf("the same Read All beside vornctl table read on the same server:\n");
            ok = compareWithVornctl(server, 5) && ok;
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
