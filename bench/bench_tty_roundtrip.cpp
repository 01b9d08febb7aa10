// The serial path end to end: the tty driver on a pseudo-terminal served by
// vorn_simserver. How long "253?" takes against the simulator's own time for
// the exchange, and what a silent 500 ms read costs in CPU.
//
//   build/bin/bench_tty_roundtrip          (about 7 seconds)
//
// The server is found beside this program, or at $VORN_SIMSERVER.
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "link/drivers/driver.h"
#include "link/link_options.h"
#include "link/vorn_com.h"
#include "sim/line_timing.h"

using namespace vorn;

namespace {

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double wallSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::string serverPath() {
    if (const char* env = getenv("VORN_SIMSERVER"); env && *env) return env;
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "vorn_simserver";
    std::string dir(self, size_t(n));
    return dir.substr(0, dir.rfind('/') + 1) + "vorn_simserver";
}

// One simulator server; stopped with SIGTERM when this goes.
struct Server {
    pid_t pid = -1;
    std::string pty;

    bool start(const std::string& knobs) {
        std::string program = serverPath();
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) return false;
        std::vector<std::string> args = {program};
        if (!knobs.empty()) args.insert(args.end(), {"--sim", knobs});
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // The server goes with this program, even when it dies.
        pid_t parent = getpid();
        pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent) _exit(127);
            dup2(out[1], STDOUT_FILENO);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(out[1]);
        if (pid < 0) {
            fprintf(stderr, "cannot start %s\n", program.c_str());
            close(out[0]);
            return false;
        }
        std::string line;
        while (line.find('\n') == std::string::npos) {
            pollfd p{out[0], POLLIN, 0};
            if (poll(&p, 1, 5000) <= 0) break;
            char buf[256];
            ssize_t n = read(out[0], buf, sizeof buf);
            if (n <= 0) break;
            line.append(buf, size_t(n));
        }
        close(out[0]);
        if (line.find('\n') == std::string::npos) {
            fprintf(stderr, "%s printed no pseudo-terminal path (set VORN_SIMSERVER to its path)\n",
                    program.c_str());
            return false;
        }
        pty = line.substr(0, line.find('\n'));
        return true;
    }
    ~Server() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

bool connect(const std::string& driver, const std::string& knobs, const std::string& ttyPath) {
    LinkOptions o;
    o.driver = driver;
    o.simKnobs = knobs;
    if (!ttyPath.empty()) o.ttyDevices = {ttyPath + "=BENCH"};
    std::string err = bindDriverFromOptions(o), msg;
    if (!err.empty()) {
        fprintf(stderr, "%s\n", err.c_str());
        return false;
    }
    createDeviceList(msg);
    if (deviceCount == 0) {
        fprintf(stderr, "no device listed\n");
        return false;
    }
    // The named device comes after any real adapter: pick it by its serial.
    int32_t index = 0;
    for (uint32_t i = 0; i < deviceCount; ++i)
        if (deviceTable[i].serial == "BENCH") index = int32_t(i);
    connectDevice(index, msg);
    if (!connected) fprintf(stderr, "%s\n", msg.c_str());
    return connected;
}

void disconnect() {
    releaseLink();
    unbindDriver();
}

struct Rounds {
    double meanUs = 0, medianUs = 0, worstUs = 0;
};

bool measure(int rounds, Rounds& r, std::string& reply) {
    std::vector<double> us;
    for (int i = 0; i < rounds; ++i) {
        double t0 = wallSeconds();
        queryParam(253, reply);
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
    if (!connect("sim", "", "") || !measure(rounds, sim, reply)) return 1;
    disconnect();
    const double floorUs =
        double(sim::wireUs(5) + sim::firmwareDelayUs + sim::wireUs(reply.size()));

    Rounds tty;
    {
        Server server;
        if (!server.start("") || !connect("tty", "", server.pty) || !measure(rounds, tty, reply))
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
    printf("  pty path adds: median %.3f ms over the simulator's own time\n",
           (tty.medianUs - sim.medianUs) / 1e3);

    // A board that never answers: the reader must sleep in the driver.
    double share = 0;
    {
        Server server;
        if (!server.start("silent=1") || !connect("tty", "", server.pty)) return 1;
        const int reads = 10;
        double c0 = cpuSeconds(), w0 = wallSeconds();
        for (int i = 0; i < reads; ++i) readReply(500, reply);
        double cpu = cpuSeconds() - c0, wall = wallSeconds() - w0;
        share = 100.0 * cpu / wall;
        printf(
            "silent reads over the pty: %d x 500 ms, wall %.3f s, user+sys %.4f s, %.2f%% of a "
            "core (goal: under 2%%)\n",
            reads, wall, cpu, share);
        disconnect();
    }
    return share < 2.0 ? 0 : 1;
}
