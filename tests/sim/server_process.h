#pragma once
// Programs as the tests start them: vorn_simserver with its first output
// lines, and avrdude with its output and a time limit, both from an
// argument list (never a shell).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/build_paths.h"

extern char** environ;

namespace vorn::test {

// Starts `args` with standard output (and standard error when `withErrors`)
// on a pipe; answers the pipe's read end, -1 when the program did not start.
inline int spawnReading(std::vector<std::string> args, pid_t& pid, bool withErrors,
                        const std::string& workDir = {}) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    if (withErrors) posix_spawn_file_actions_adddup2(&fa, out[1], 2);
    if (!workDir.empty()) posix_spawn_file_actions_addchdir_np(&fa, workDir.c_str());
    int err = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    if (err != 0) {
        close(out[0]);
        pid = 0;
        return -1;
    }
    return out[0];
}

// vorn_simserver for one test: started with arguments, stopped with SIGTERM.
class ServerProcess {
  public:
    ~ServerProcess() { stop(); }

    // Starts the server and answers the first `lines` lines it printed
    // (fewer when it ended first). The server never outlives the test: it
    // gets SIGTERM when the test process dies.
    // The adapter's latency timer is off unless the test's own --sim sets
    // it: the tests run in real time, and 16 ms an exchange would add up.
    std::vector<std::string> launch(std::vector<std::string> args, int lines = 1) {
        args.insert(args.begin(), {vorn::buildpaths::builtProgram("vorn_simserver"), "--sim", "latency_ms=0"});
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> out;
        int pipeFds[2];
        if (pipe2(pipeFds, O_CLOEXEC) != 0) return out;
        const pid_t parent = getpid();
        m_pid = fork();
        if (m_pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent) _exit(127);
            dup2(pipeFds[1], STDOUT_FILENO);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(pipeFds[1]);
        const int fd = pipeFds[0];
        if (m_pid < 0) {
            m_pid = 0;
            close(fd);
            return out;
        }
        std::string line;
        char c;
        pollfd p{fd, POLLIN, 0};
        while (int(out.size()) < lines && poll(&p, 1, 5000) > 0 && read(fd, &c, 1) == 1) {
            if (c != '\n') {
                line += c;
                continue;
            }
            out.push_back(line);
            line.clear();
        }
        close(fd);
        return out;
    }

    pid_t pid() const { return m_pid; }

    // Waits for the server to end by itself; answers its wait status.
    int wait() {
        int status = 0;
        if (m_pid > 0) waitpid(m_pid, &status, 0);
        m_pid = 0;
        return status;
    }

    // SIGTERM and wait; answers the wait status.
    int stop() {
        if (m_pid > 0) kill(m_pid, SIGTERM);
        return wait();
    }

  private:
    pid_t m_pid = 0;
};

struct ProgramRun {
    int exitCode = -1;   // -1 when it did not end in time and was killed
    std::string output;  // standard output and error together
    double seconds = 0;
};

// Runs `args` in `workDir`, killing it after `limitSeconds`.
inline ProgramRun runProgram(const std::vector<std::string>& args, const std::string& workDir,
                             double limitSeconds) {
    using clock = std::chrono::steady_clock;
    ProgramRun r;
    const auto start = clock::now();
    pid_t pid = 0;
    int fd = spawnReading(args, pid, true, workDir);
    if (fd < 0) {
        r.output = "cannot start " + args[0];
        return r;
    }
    bool killed = false;
    for (;;) {
        double left = limitSeconds - std::chrono::duration<double>(clock::now() - start).count();
        if (left <= 0) {
            kill(pid, SIGKILL);
            killed = true;
            break;
        }
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, int(left * 1000) + 1) <= 0) continue;
        char buf[4096];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        r.output.append(buf, size_t(n));
    }
    close(fd);
    int status = 0;
    waitpid(pid, &status, 0);
    r.seconds = std::chrono::duration<double>(clock::now() - start).count();
    if (!killed && WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
    return r;
}

}  // namespace vorn::test
