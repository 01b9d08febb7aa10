#pragma once
// What every benchmark needs: the clocks it measures with, the link opened on
// a driver, and vorn_simserver on a pseudo-terminal for the tty path.
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/goal_line.h"
#include "link/drivers/driver.h"
#include "link/link_options.h"
#include "link/vorn_com.h"
#include "sim/sim_driver.h"

namespace vorn::bench {

// The benchmark's one link to the board.
inline Link benchLink;

// CPU time of this process so far (user and system).
inline double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

inline double wallSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Binds `driver` (with the simulated board's `knobs`, or the pseudo-terminal
// `ttyPath` named BENCH) and opens its board. Says why on stderr when it cannot.
inline bool connectBench(const std::string& driver, const std::string& knobs = {},
                         const std::string& ttyPath = {}) {
    LinkOptions o;
    o.driver = driver;
    o.simKnobs = knobs;
    if (!ttyPath.empty()) o.ttyDevices = {ttyPath + "=BENCH"};
    std::string err = bindDriverFromOptions(benchLink, o, programDrivers()), msg;
    if (!err.empty()) {
        std::fprintf(stderr, "%s\n", err.c_str());
        return false;
    }
    benchLink.createDeviceList(msg);
    if (benchLink.deviceCount == 0) {
        std::fprintf(stderr, "no device listed\n");
        return false;
    }
    // The named device comes after any real adapter: pick it by its serial.
    int32_t index = 0;
    for (uint32_t i = 0; i < benchLink.deviceCount; ++i)
        if (benchLink.deviceTable[i].serial == "BENCH") index = int32_t(i);
    benchLink.connectDevice(index, msg);
    if (!benchLink.connected) std::fprintf(stderr, "%s\n", msg.c_str());
    return benchLink.connected;
}

// One of the programs built beside this one: $`envVar` when set, else the
// program `name` in this program's folder.
inline std::string siblingProgram(const char* envVar, const char* name) {
    if (const char* env = std::getenv(envVar); env && *env) return env;
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return name;
    const std::string dir(self, size_t(n));
    return dir.substr(0, dir.rfind('/') + 1) + name;
}

// vorn_simserver: $VORN_SIMSERVER, else beside this program.
inline std::string simServerPath() {
    return siblingProgram("VORN_SIMSERVER", "vorn_simserver");
}

// The 1-minute load average, as /proc/loadavg has it ("?" when unreadable).
inline std::string loadAverage() {
    char text[64] = {};
    FILE* f = std::fopen("/proc/loadavg", "r");
    if (!f) return "?";
    const bool got = std::fscanf(f, "%63s", text) == 1;
    std::fclose(f);
    return got ? text : "?";
}

// A program run to its end: its exit status, wall time, the CPU it used (user
// and system, from wait4), and what it wrote on standard output and error.
struct ProgramRun {
    bool exited = false;  // ended by exit(), not by a signal or a failed start
    int status = -1;
    double wallS = 0;
    double cpuS = 0;
    std::string out;
};

// Runs `args` (no shell: the first is the program's path) with standard
// output and standard error into one pipe, and waits for it.
inline ProgramRun runProgram(std::vector<std::string> args) {
    ProgramRun run;
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return run;
    const double w0 = wallSeconds();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        dup2(out[1], STDERR_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    if (pid < 0) {
        close(out[0]);
        return run;
    }
    char buf[4096];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) != 0;) {
        if (n > 0)
            run.out.append(buf, size_t(n));
        else if (errno != EINTR)
            break;
    }
    close(out[0]);
    int status = 0;
    rusage u{};
    while (wait4(pid, &status, 0, &u) < 0 && errno == EINTR) {
    }
    run.wallS = wallSeconds() - w0;
    run.cpuS = double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
               double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    run.exited = WIFEXITED(status) && WEXITSTATUS(status) != 127;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// One simulator server on a pseudo-terminal; it goes with this program, even
// when the program dies, and is stopped with SIGTERM when this goes.
struct SimServer {
    pid_t pid = -1;
    std::string pty;

    bool start(const std::string& knobs = {}) {
        std::string program = simServerPath();
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) return false;
        std::vector<std::string> args = {program};
        if (!knobs.empty()) args.insert(args.end(), {"--sim", knobs});
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const pid_t parent = getpid();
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
            std::fprintf(stderr, "cannot start %s\n", program.c_str());
            close(out[0]);
            return false;
        }
        std::string line;
        while (line.find('\n') == std::string::npos) {
            pollfd p{out[0], POLLIN, 0};
            if (poll(&p, 1, 5000) <= 0) break;
            char buf[256];
            const ssize_t n = read(out[0], buf, sizeof buf);
            if (n <= 0) break;
            line.append(buf, size_t(n));
        }
        close(out[0]);
        if (line.find('\n') == std::string::npos) {
            std::fprintf(stderr,
                         "%s printed no pseudo-terminal path (set VORN_SIMSERVER to its path)\n",
                         program.c_str());
            return false;
        }
        pty = line.substr(0, line.find('\n'));
        return true;
    }

    ~SimServer() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

}  // namespace vorn::bench
