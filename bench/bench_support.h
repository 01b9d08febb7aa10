#pragma once
// What every benchmark needs: the clocks it measures with, the link opened on
// a driver, and vorn_simserver on a pseudo-terminal for the tty path.
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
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

// CPU time so far of the process `pid` (0: this one), all its threads, from
// its CPU clock: the scheduler's own figure, to the nanosecond, read the same
// way for this process and for a child while it runs. < 0 when unreadable.
inline double processCpuSeconds(pid_t pid = 0) {
    clockid_t clock = CLOCK_PROCESS_CPUTIME_ID;
    if (pid != 0 && clock_getcpuclockid(pid, &clock) != 0) return -1;
    timespec t{};
    if (clock_gettime(clock, &t) != 0) return -1;
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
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

// The CPUs this process may run on.
inline std::vector<int> allowedCpus() {
    std::vector<int> cpus;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        for (int c = 0; c < CPU_SETSIZE; ++c)
            if (CPU_ISSET(c, &set)) cpus.push_back(c);
    return cpus;
}

// Keeps the calling thread (and what it forks from now on) on CPU `cpu`; a
// negative `cpu` leaves it where it may run.
inline void keepOnCpu(int cpu) {
    if (cpu < 0) return;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    sched_setaffinity(0, sizeof set, &set);
}

// A program started and not yet waited for: its pid and the read end of the
// pipe its standard output and standard error go to.
struct StartedProgram {
    pid_t pid = -1;
    int out = -1;
    double startedS = 0;
};

// Starts `args` (no shell: the first is the program's path) with standard
// output and standard error into one pipe, on CPU `cpu` alone when that is not
// negative. pid < 0 when it could not be started.
inline StartedProgram startProgram(std::vector<std::string> args, int cpu = -1) {
    StartedProgram p;
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return p;
    p.startedS = wallSeconds();
    p.pid = fork();
    if (p.pid == 0) {
        keepOnCpu(cpu);
        dup2(out[1], STDOUT_FILENO);
        dup2(out[1], STDERR_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    if (p.pid < 0)
        close(out[0]);
    else
        p.out = out[0];
    return p;
}

// Reads what the started program writes until it ends, and waits for it.
// `onLine`, when given, sees each line (without its end) as soon as it
// arrives, with the program still running under `pid`.
inline ProgramRun finishProgram(
    StartedProgram p, const std::function<void(pid_t pid, const std::string& line)>& onLine = {}) {
    ProgramRun run;
    if (p.pid < 0) return run;
    char buf[4096];
    size_t seen = 0;  // run.out up to here has gone to onLine
    for (ssize_t n; (n = read(p.out, buf, sizeof buf)) != 0;) {
        if (n > 0) {
            run.out.append(buf, size_t(n));
            for (size_t end; onLine && (end = run.out.find('\n', seen)) != std::string::npos;
                 seen = end + 1)
                onLine(p.pid, run.out.substr(seen, end - seen));
        } else if (errno != EINTR) {
            break;
        }
    }
    close(p.out);
    int status = 0;
    rusage u{};
    while (wait4(p.pid, &status, 0, &u) < 0 && errno == EINTR) {
    }
    run.wallS = wallSeconds() - p.startedS;
    run.cpuS = double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
               double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    run.exited = WIFEXITED(status) && WEXITSTATUS(status) != 127;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Runs `args` to its end (startProgram, then finishProgram).
inline ProgramRun runProgram(
    std::vector<std::string> args,
    const std::function<void(pid_t pid, const std::string& line)>& onLine = {}, int cpu = -1) {
    return finishProgram(startProgram(std::move(args), cpu), onLine);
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
