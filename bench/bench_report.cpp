// bench_report: how fast vornctl report sums up a big production log.
// Writes a log of N records (default 1,000,000) like the window's, with a
// torn line and some garbage among them, then times reading and summing it
// up as `vornctl report` does, and rendering the three forms.
//
//   build/bin/bench_report [RECORDS] [LOG]   (LOG default: a file in /tmp, removed after)
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_support.h"
#include "report/log_summary.h"
#include "report/report_render.h"

namespace {

double cpu() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

const char* const steps[] = {"production files", "ISP probe", "ISP write", "board check", "readout",
                             "final check"};
const char* const verdicts[] = {"passed", "passed", "passed", "passed", "passed", "passed",
                                "passed", "failed", "cancelled", "link lost"};

std::string record(long i) {
    char day[16];
    std::snprintf(day, sizeof day, "2026-%02ld-%02ld", 1 + (i / 28000) % 12, 1 + (i / 1000) % 28);
    const char* verdict = verdicts[i % 10];
    std::string r = "{\"adapter\":{\"description\":\"Vorn USB Extension\",\"index\":0,\"serial\":\"VORN" +
                    std::to_string(i % 5000) + "\"},\"ended\":\"" + day +
                    "T10:00:09.000+01:00\",\"errorCount\":0,\"files\":[{\"bytes\":65536,\"path\":\"/home/"
                    "bench/production/Vornmk3_mag_b.hex\",\"role\":\"flash\",\"sha256\":"
                    "\"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\"}],\"format\":1,"
                    "\"host\":\"bench-1\",\"job\":\"production run\",\"lastError\":\"noErr\","
                    "\"program\":\"vorn_finalize\",\"programVersion\":\"1.0.0\",\"record\":\"vorn board "
                    "job\",\"started\":\"" + std::string(day) + "T10:00:00.000+01:00\",\"steps\":[";
    for (int s = 0; s < 6; ++s)
        r += std::string(s ? "," : "") + "{\"ms\":" + std::to_string(100 + (i * 7 + s * 13) % 9000) +
             ".5,\"result\":\"ok\",\"step\":\"" + steps[s] + "\"}";
    r += "],\"verdict\":\"" + std::string(verdict) + "\"";
    if (verdict[0] == 'f') r += ",\"failedStep\":\"ISP probe\",\"cause\":\"not programmed\"";
    r += ",\"versionsAfter\":{\"firmware\":\"3.62\",\"firmwareText\":\"Vorn5 Std\",\"fpga\":\"5A2C0017\"}}\n";
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    const long count = argc > 1 ? std::atol(argv[1]) : 1000000;
    const bool own = argc <= 2;
    const std::string path = own ? "/tmp/bench_report_" + std::to_string(getpid()) + ".jsonl" : argv[2];
    if (own || !std::fopen(path.c_str(), "rb")) {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return std::perror(path.c_str()), 1;
        for (long i = 0; i < count; ++i) {
            const std::string r = record(i);
            // Now and then a line cut short by a crash, and a line of garbage.
            if (i % 100000 == 50000) std::fwrite(r.data(), 1, r.size() / 2, f), std::fputc('\n', f);
            if (i % 100000 == 70000) std::fputs("garbage\n", f);
            std::fwrite(r.data(), 1, r.size(), f);
        }
        std::fclose(f);
    }

    const double t0 = now(), c0 = cpu();
    vorn::report::LogSummary s;
    if (!s.addLog(path)) return std::fprintf(stderr, "%s\n", s.problems().c_str()), 1;
    s.finish();
    const double t1 = now(), c1 = cpu();
    const std::string text = vorn::report::renderText(s), csv = vorn::report::renderCsv(s),
                      html = vorn::report::renderHtml(s);
    const double t2 = now();
    rusage u{};
    getrusage(RUSAGE_SELF, &u);

    const double mb = double(s.sources[0].bytes) / 1e6;
    std::printf("records read        %lld (%.0f MB), skipped lines %lld\n", (long long)s.records(), mb,
                (long long)s.unreadable());
    std::printf("read and summed up  %.2f s (%.0f MB/s, %.2f us a record)\n", t1 - t0, mb / (t1 - t0),
                1e6 * (t1 - t0) / double(s.records() ? s.records() : 1));
    std::printf("  of it on the CPU  %.2f s (the rest: waiting for the disk or a busy machine)\n",
                c1 - c0);
    std::printf("text+CSV+HTML       %.3f s (HTML %zu bytes)\n", t2 - t1, html.size());
    std::printf("peak memory         %ld MB\n", u.ru_maxrss / 1024);
    if (own) std::remove(path.c_str());
    const bool ok = t1 - t0 < 10.0;
    vorn::bench::printGoal("bench_report", "1,000,000 records read and summed up",
                           vorn::bench::format("%.2f s", t1 - t0), "< 10 s", ok);
    return ok ? 0 : 1;
}
