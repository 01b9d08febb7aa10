#pragma once
// vornctl as a station runs it: a separate process started from an argument
// list, its standard output and standard error kept apart, its exit status.
// Killed after a time limit, so a hang fails the test instead of the suite.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <QJsonDocument>

#include "tests/cli/test_files.h"
#include "tests/support/build_paths.h"

extern char** environ;

namespace vorn::clitest {

using vorn::buildpaths::builtProgram;
using vorn::buildpaths::sourcePath;

struct ProgramRun {
    int exitCode = -1;  // -1: killed after the time limit, or ended by a signal
    std::string out, err;
};

struct RunOptions {
    std::string workDir;
    std::string input;              // written to standard input, then closed
    bool stdinOnTerminal = false;   // standard input on a pseudo-terminal (an operator)
    bool stderrOnTerminal = false;  // standard error on a pseudo-terminal
    double limitSeconds = 20;
    // The program leads a process group of its own, as a shell's job does,
    // so that act() can signal it and its children as a terminal's Ctrl-C
    // does (kill(-pid, SIGINT)).
    bool ownProcessGroup = false;
    // Runs once, this long after the start (to interrupt the program), or
    // once standard output holds `actWhenOut`, or once `actWhen` holds (polled
    // while the program runs): a condition, where one shows that the program
    // got there, is what a loaded machine keeps.
    double actAfterSeconds = -1;
    std::string actWhenOut;
    std::function<bool()> actWhen;
    std::function<void(pid_t)> act;
};

// Runs `program` with `args`; vornctl() below is the usual one.
inline ProgramRun runProgram(const std::string& program, const std::vector<std::string>& args,
                             const RunOptions& o = {}) {
    using clock = std::chrono::steady_clock;
    std::vector<std::string> all = {program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);

    int out[2], err[2], in[2];
    int master = -1, slave = -1;
    if (pipe2(out, O_CLOEXEC)) return {};
    if (o.stdinOnTerminal) {
        // The operator's terminal stays open until the program ended, so its
        // typed lines are not lost to a hang-up.
        if (openpty(&in[1], &in[0], nullptr, nullptr, nullptr) != 0) return {};
        fcntl(in[0], F_SETFD, FD_CLOEXEC);
        fcntl(in[1], F_SETFD, FD_CLOEXEC);
    } else if (pipe2(in, O_CLOEXEC)) {
        return {};
    }
    if (o.stderrOnTerminal) {
        if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return {};
        fcntl(master, F_SETFD, FD_CLOEXEC);
        fcntl(slave, F_SETFD, FD_CLOEXEC);
        err[0] = master;
        err[1] = slave;
    } else if (pipe2(err, O_CLOEXEC)) {
        return {};
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    if (!o.workDir.empty()) posix_spawn_file_actions_addchdir_np(&fa, o.workDir.c_str());
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    if (o.ownProcessGroup) {
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attr, 0);
    }
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &fa, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    close(err[1]);
    close(in[0]);
    ProgramRun r;
    if (rc != 0) {
        close(out[0]);
        close(err[0]);
        close(in[1]);
        r.err = "cannot start " + program;
        return r;
    }
    if (!o.input.empty()) {
        ssize_t n = write(in[1], o.input.data(), o.input.size());
        (void)n;
    }
    if (!o.stdinOnTerminal) close(in[1]);

    const auto start = clock::now();
    bool acted = !o.act || (o.actAfterSeconds < 0 && o.actWhenOut.empty() && !o.actWhen),
         killed = false;
    bool outOpen = true, errOpen = true;
    while (outOpen || errOpen) {
        const double gone = std::chrono::duration<double>(clock::now() - start).count();
        if (gone > o.limitSeconds) {
            kill(o.ownProcessGroup ? -pid : pid, SIGKILL);
            killed = true;
            break;
        }
        if (!acted && ((o.actAfterSeconds >= 0 && gone >= o.actAfterSeconds) ||
                       (!o.actWhenOut.empty() && r.out.find(o.actWhenOut) != std::string::npos) ||
                       (o.actWhen && o.actWhen()))) {
            o.act(pid);
            acted = true;
        }
        pollfd p[2] = {{outOpen ? out[0] : -1, POLLIN, 0}, {errOpen ? err[0] : -1, POLLIN, 0}};
        if (poll(p, 2, 20) <= 0) continue;
        char buf[4096];
        for (int k = 0; k < 2; ++k) {
            if (!(p[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t n = read(p[k].fd, buf, sizeof buf);
            if (n > 0)
                (k ? r.err : r.out).append(buf, size_t(n));
            else
                (k ? errOpen : outOpen) = false;  // EOF, or EIO once the pty's slave is gone
        }
    }
    close(out[0]);
    close(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (o.stdinOnTerminal) close(in[1]);
    if (!killed && WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
    return r;
}

inline ProgramRun vornctl(const std::vector<std::string>& args, const RunOptions& o = {}) {
    return runProgram(builtProgram("vornctl"), args, o);
}

// Empty when `out` is one line holding the same JSON as `expected` (the
// order of an object's names carries no meaning), else what differs.
inline std::string sameJson(const std::string& out, const std::string& expected) {
    if (out.empty() || out.back() != '\n' || out.find('\n') != out.size() - 1)
        return "not one line: " + out;
    const QJsonDocument got = QJsonDocument::fromJson(QByteArray::fromStdString(out));
    const QJsonDocument want = QJsonDocument::fromJson(QByteArray::fromStdString(expected));
    if (got.isNull()) return "not JSON: " + out;
    return got == want ? std::string() : "differs from " + expected;
}

}  // namespace vorn::clitest
