// The tester's bulk transfers against the simulated board at line pace, in
// real time: Read All and Send All of 500 rows and an upload of 16384 words,
// each as a ratio to its floor (the line time of its bytes plus the pauses
// the program must make), and the CPU the process uses meanwhile. The
// transfers are the window's own code (remote/bulk_transfer.h), run without
// widgets.
//
//   build/bin/bench_remote_bulk            (about 50 seconds)
//
// Exits 1 when a goal is missed.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bulk_transfer.h"
#include "link/drivers/driver.h"
#include "link/drivers/sim_driver.h"
#include "link/host.h"
#include "link/link_options.h"
#include "link/vorn_com.h"
#include "sim/board_model.h"
#include "sim/line_timing.h"

using namespace vorn;
using namespace vorn::remote;

namespace {

constexpr int rows = 500;
constexpr double ratioGoal = 1.10;
constexpr double cpuGoalPercent = 5.0;

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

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

bool report(const Measure& m) {
    const double ratio = double(m.wallUs) / double(m.floorUs);
    const double cpuPercent = 100.0 * m.cpu / (double(m.wallUs) / 1e6);
    const bool ok = ratio <= ratioGoal && cpuPercent < cpuGoalPercent;
    std::printf(
        "%-34s floor %9.1f ms  measured %9.1f ms  ratio %.3f (goal <= %.2f)  CPU %.2f%% of a core "
        "(goal < %.0f%%)%s\n",
        m.what, m.floorUs / 1e3, m.wallUs / 1e3, ratio, ratioGoal, cpuPercent, cpuGoalPercent,
        ok ? "" : "  MISSED");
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

}  // namespace

int main() {
    LinkOptions o;
    o.driver = "sim";
    if (std::string err = bindDriverFromOptions(o); !err.empty()) {
        std::fprintf(stderr, "%s\n", err.c_str());
        return 1;
    }
    std::string msg;
    createDeviceList(msg);
    connectDevice(0, msg);
    if (!connected) {
        std::fprintf(stderr, "%s\n", msg.c_str());
        return 1;
    }
    auto* simDriver = dynamic_cast<SimDriver*>(activeDriver());
    bool ok = true;

    // ---- what a 1 ms sleep really takes --------------------------------------------
    {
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
        std::printf("host().sleepMs(1): mean %.3f ms, worst %.3f ms over %d sleeps\n", mean / 1e3,
                    worst / 1e3, n);
    }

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
                setParamAck(table.cellInt(colNumber, r), table.cellInt(colValue, r), false, reply);
        });
        report(m);  // for comparison only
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
        run(m, [&](uint64_t) { sendAllParams(table, h); });
        ok = report(m) && ok;
    }

    // ---- Read All -----------------------------------------------------------------
    {
        Measure m{"Read All, 500 rows"};
        for (int r = 2; r < rows + 2; ++r) {
            const std::string n = table.cell(colNumber, r);
            m.floorUs += exchangeUs(n + "?\r", n + "=" + table.cell(colValue, r) + "\r") + 5'000;
        }
        run(m, [&](uint64_t) { readAllParams(table, hooks); });
        ok = report(m) && ok;
    }

    // ---- Upload of 16384 words --------------------------------------------------------
    {
        longwordBuffer.assign(longwordBufferWords, 0);
        for (size_t i = 0; i < longwordBuffer.size(); ++i)
            longwordBuffer[i] = uint32_t(i * 2654435761u);
        const size_t count = longwordBufferWords;
        const std::string set = "8900=" + std::to_string(count);
        Measure m{"Upload, 16384 words"};
        // The set line's exchange, then a 1 ms pause before every word; a
        // word's 4 bytes (0.69 ms on the line) go out during the next pause,
        // so only the last word's bytes add to the pauses.
        m.floorUs = exchangeUs(set + "!\r", set + "\r") + count * 1000 + sim::wireUs(4);
        run(m, [&](uint64_t t0) {
            upstreamCore(8900, count, hooks);
            // Until the last byte has reached the board.
            host().sleepMs(5);
            m.wallUs = simDriver->board().received().back().atUs - t0;
        });
        ok = report(m) && ok;
        const auto& uploads = simDriver->board().uploads();
        if (!uploads.count(8900) ||
            uploads.at(8900) !=
                std::vector<uint32_t>(longwordBuffer.begin(), longwordBuffer.end())) {
            std::printf("the board did not receive the core intact\n");
            ok = false;
        }
    }

    releaseLink();
    unbindDriver();
    return ok ? 0 : 1;
}
