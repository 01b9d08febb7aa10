// bench_report: how fast vornctl report sums up a big production log.
// Writes a log of N records (default 1,000,000) like the window's, with a
// torn line and some garbage among them, then times reading and summing it
// up as `vornctl report` does, and rendering the three forms. Then, side by
// side on a clean log of 300,000 records, `vornctl report` against the jq
// one-liner a quality engineer would type instead (when jq is installed).
//
//   build/bin/bench_report [RECORDS] [LOG]   (LOG default: a file in /tmp, removed after)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <vector>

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

void goal(const char* figure, const std::string& value, const char* text, bool met) {
    vorn::bench::printGoal("bench_report", figure, value, text, met);
}

std::string fixed(double v, const char* unit) { return vorn::bench::format("%.2f %s", v, unit); }

// A program run to its end, its output thrown away: wall and CPU time.
struct Run {
    double wall = 0, cpu = 0;
    int status = -1;
};
Run runProgram(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    Run r;
    const double t0 = now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage u{};
    if (pid < 0 || wait4(pid, &status, 0, &u) != pid) return r;
    r.wall = now() - t0;
    r.cpu = double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
            double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}
// The best of three: the machine's other work only ever adds. A run of
// seconds is not repeated: the figures are then far apart.
Run bestOf3(const std::vector<std::string>& args) {
    Run best;
    for (int i = 0; i < 3; ++i) {
        const Run r = runProgram(args);
        if (best.status < 0 || r.wall < best.wall) best = r;
        if (r.status != 0 || r.wall > 5.0) break;
    }
    return best;
}

std::string besideThis(const char* name) {
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return name;
    const std::string dir(self, size_t(n));
    return dir.substr(0, dir.rfind('/') + 1) + name;
}

bool onPath(const char* program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    for (size_t from = 0; from <= dirs.size();) {
        const size_t colon = std::min(dirs.find(':', from), dirs.size());
        const std::string candidate = dirs.substr(from, colon - from) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) return true;
        from = colon + 1;
    }
    return false;
}

// vornctl report and jq on the same clean log; true when no goal was missed.
bool againstJq() {
    if (!onPath("jq")) {
        std::printf("jq is not installed: the side-by-side figure is left out (apt-get install jq)\n");
        return true;
    }
    const std::string vornctl = besideThis("vornctl");
    const std::string path = "/tmp/bench_report_jq_" + std::to_string(getpid()) + ".jsonl";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return std::perror(path.c_str()), false;
    for (long i = 0; i < 300000; ++i) {
        const std::string r = record(i);
        std::fwrite(r.data(), 1, r.size(), f);
    }
    const long bytes = std::ftell(f);
    std::fclose(f);
    const std::string filter =
        "reduce (inputs | select(type==\"object\")) as $r ({}; .days[($r.started // \"\")[0:10]][$r.verdict "
        "// \"?\"] += 1 | if $r.cause then .fail[$r.cause + \"|\" + ($r.failedStep // \"\")] += 1 else . end)";
    Run jq = bestOf3({"jq", "-n", "-c", "--seq", filter, path});
    const char* jqForm = "jq -n -c --seq";
    if (jq.status != 0) {
        std::printf("%-19s %.2f s (CPU %.2f s), exit %d: read no record\n", "jq --seq", jq.wall, jq.cpu,
                    jq.status);
        // jq 1.6 takes --seq input only with its record separators: the
        // same filter over the same lines without it does the same work.
        jq = bestOf3({"jq", "-n", "-c", filter, path});
        jqForm = "jq -n -c (this jq reads no JSON lines with --seq)";
    }
    const Run report = bestOf3({vornctl, "report", path});
    std::remove(path.c_str());
    std::printf("clean log           300000 records (%.0f MB)\n", double(bytes) / 1e6);
    std::printf("%-19s %.2f s (CPU %.2f s), exit %d\n", "jq one-liner", jq.wall, jq.cpu, jq.status);
    std::printf("  as                %s\n", jqForm);
    std::printf("%-19s %.2f s (CPU %.2f s), exit %d\n", "vornctl report", report.wall, report.cpu,
                report.status);
    if (jq.status != 0 || report.status != 0) {
        std::printf("a run failed: no figure\n");
        return false;
    }
    const double ratio = report.wall / jq.wall;
    goal("vornctl report against jq, 300,000 records (best of 3)", fixed(ratio, "x jq's time"),
         "at most 0.5 x jq's time", ratio <= 0.5);
    return ratio <= 0.5;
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
    const bool fast = t1 - t0 < 10.0 * double(count) / 1e6;
    char figure[96];
    std::snprintf(figure, sizeof figure, "read and summed up, %ld records", count);
    goal(figure, fixed(t1 - t0, "s"), "under 10 s a 1,000,000 records", fast);
    // The page follows the summary, not the log's length.
    const bool small = html.size() < 1000000;
    goal("HTML page", fixed(double(html.size()) / 1e6, "MB"), "under 1 MB", small);
    const bool jq = againstJq();
    return fast && small && jq ? 0 : 1;
}
