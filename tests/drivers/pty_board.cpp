/*
 * Gives tests a serial line on a pseudo-terminal, served by a separate simulator process when
 * simServerPath finds one, else by an in-process thread. Either way m_ptyPath names the slave
 * side, and a given linkPath becomes a symlink to it. stop undoes whichever was started, and each
 * of its steps resets its own field, so the destructor's call after a test's own stop does nothing
 * more.
 */
#include "tests/drivers/pty_board.h"
#include "tests/support/build_paths.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace vorn::testing {

namespace fs = std::filesystem;

std::string simServerPath() {
    // An environment value wins over the built program; an empty one falls through.
    if (const char* env = getenv("VORN_SIMSERVER"); env && *env) return env;
    if (const std::string built = buildpaths::builtProgram("vorn_simserver"); fs::exists(built)) return built;
    return {};
}

PtyBoard::PtyBoard(const std::string& linkPath, const std::string& knobs) : m_linkPath(linkPath) {
    std::string server = simServerPath();
    if (!server.empty())
        startServer(server, knobs);
    else
        startResponder();
}

PtyBoard::~PtyBoard() {
    stop();
}

void PtyBoard::startServer(const std::string& program, const std::string& knobs) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    // The adapter's latency timer off unless `knobs` set it: real time.
    std::vector<std::string> args = {program, "--sim", "latency_ms=0"};
    // With knobs "latency_ms=5": program --sim latency_ms=0 --sim latency_ms=5, then --link PATH
    // if given.
    if (!knobs.empty()) args.insert(args.end(), {"--sim", knobs});
    if (!m_linkPath.empty()) args.insert(args.end(), {"--link", m_linkPath});
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The server must not outlive a test that crashes: it would run on until
    // SIGTERM and keep the test runner's output pipe open.
    pid_t parent = getpid();
    m_pid = fork();
    if (m_pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before prctl ran, no death signal would come; the changed parent id
        // catches that.
        if (getppid() != parent) _exit(127);
        dup2(out[1], STDOUT_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    // errno is saved before close can overwrite it.
    int err = errno;
    // With the parent's write end closed, read returns 0 once the child exits, ending the loop
    // before the deadline.
    close(out[1]);
    if (m_pid < 0) {
        close(out[0]);
        throw std::runtime_error("cannot start " + program + ": " + strerror(err));
    }
    // The first line on its stdout is the pty's path.
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Polls in 100 ms steps so the 10 s deadline is rechecked.
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char buf[256];
        ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        line.append(buf, size_t(n));
    }
    close(out[0]);
    size_t nl = line.find('\n');
    if (nl == std::string::npos) {
        // A failed start still kills and reaps the child.
        stop();
        throw std::runtime_error(program + " printed no pseudo-terminal path");
    }
    m_ptyPath = line.substr(0, nl);
    // The link is left to the server (--link); waiting for it within the same deadline lets a test
    // open linkPath as soon as the constructor returns.
    while (!m_linkPath.empty() && !fs::exists(m_linkPath) &&
           std::chrono::steady_clock::now() < deadline)
        usleep(1000);
}

void PtyBoard::startResponder() {
    m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0)
        throw std::runtime_error("cannot make a pseudo-terminal");
    m_ptyPath = ptsname(m_master);
    // Holding the slave side open keeps the master readable while the driver
    // opens and closes its own.
    m_slaveHold = open(m_ptyPath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (!m_linkPath.empty()) fs::create_symlink(m_ptyPath, m_linkPath);
    // The thread starts last, after every field respond reads is set.
    m_thread = std::thread([this] { respond(); });
}

void PtyBoard::respond() {
    std::string line;
    while (!m_stop) {
        pollfd p{m_master, POLLIN, 0};
        // The 20 ms poll bounds how long respond takes to notice m_stop.
        if (poll(&p, 1, 20) <= 0) continue;
        char c;
        if (read(m_master, &c, 1) != 1) continue;
        // Bytes collect until a carriage return ends a line; only "253?" gets a reply, any other
        // line is dropped.
        if (c != '\r') {
            line += c;
            continue;
        }
        if (line == "253?") {
            const char reply[] = "253=1 ready\r";
            // Leaves out the string literal's terminating NUL.
            ssize_t n = write(m_master, reply, sizeof reply - 1);
            (void)n;
        }
        line.clear();
    }
}

void PtyBoard::stop() {
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        int status;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
    }
    if (m_thread.joinable()) {
        // respond sees the flag at its next poll timeout, so the join waits at most about 20 ms.
        m_stop = true;
        m_thread.join();
    }
    // Closed only after the join, so respond never polls a closed descriptor.
    if (m_master >= 0) {
        close(m_master);
        m_master = -1;
    }
    if (m_slaveHold >= 0) {
        close(m_slaveHold);
        m_slaveHold = -1;
    }
    // is_symlink makes sure only a link, not some other file at that path, is removed.
    if (!m_linkPath.empty() && fs::is_symlink(m_linkPath)) {
        std::error_code ec;
        fs::remove(m_linkPath, ec);
    }
}

}  // namespace vorn::testing
