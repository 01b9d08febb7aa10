/*
 * Serves a ProgrammingPeer on a pseudo-terminal from a background thread, and starts avrdude as a
 * child process under a time limit. The constructor makes the master and slave pair, sets the
 * slave raw and starts serve. serve polls the master and a wake pipe, records every byte read,
 * feeds it to the peer and writes the peer's answer back to the master. stop writes to the pipe
 * and joins the thread; received copies the recorded bytes under the same lock serve uses.
 * runAvrdude sends the child's output to a file in its working folder and polls for its exit, and
 * TempDir makes and removes that folder.
 */
#include "tests/sim_avr/pty_peer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace vorn::sim::avr::test {

// If any step fails, m_path stays empty and no thread is started, which is what the tests check
// through path().
PtyPeer::PtyPeer(ProgrammingPeer& peer) : m_peer(peer) {
    m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0) {
        m_error = std::string("cannot make a pseudo-terminal: ") + std::strerror(errno);
        return;
    }
    m_path = ptsname(m_master);
    // Holding the slave open keeps the master readable between avrdude's
    // runs (otherwise it reports a hang-up until someone opens it), and lets
    // the line start raw: no echo of our answers before avrdude sets it up.
    m_slave = open(m_path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    // Clearing the path marks the port unusable even though the master exists. The destructor
    // still closes whatever descriptors were opened.
    if (m_slave < 0 || pipe2(m_wake, O_CLOEXEC) != 0) {
        m_error = "cannot open " + m_path + ": " + std::strerror(errno);
        m_path.clear();
        return;
    }
    termios t{};
    tcgetattr(m_slave, &t);
    cfmakeraw(&t);
    tcsetattr(m_slave, TCSANOW, &t);
    // The thread starts last, once every descriptor it polls or writes is valid.
    m_thread = std::thread([this] { serve(); });
}

PtyPeer::~PtyPeer() {
    stop();
    // stop runs first, so the thread is no longer using any descriptor when it is closed.
    for (int fd : {m_master, m_slave, m_wake[0], m_wake[1]})
        if (fd >= 0) close(fd);
}

void PtyPeer::stop() {
    // A second call, or a call after a failed constructor, finds no joinable thread and returns.
    if (!m_thread.joinable()) return;
    // One byte on the wake pipe makes serve's poll return with the pipe readable; the write's
    // result is ignored.
    const char c = 'x';
    (void)!write(m_wake[1], &c, 1);
    m_thread.join();
}

std::vector<uint8_t> PtyPeer::received() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_received;
}

namespace {

// VORN_AVR_TRACE=FILE: each read and each answer as a line of hex, for
// finding out what avrdude really sends.
void trace(FILE* file, char direction, const uint8_t* data, size_t n) {
    if (!file || n == 0) return;
    std::fprintf(file, "%c", direction);
    for (size_t i = 0; i < n; ++i) std::fprintf(file, " %02X", data[i]);
    std::fprintf(file, "\n");
    std::fflush(file);
}

}  // namespace

void PtyPeer::serve() {
    std::vector<uint8_t> in(4096), out;
    const char* tracePath = std::getenv("VORN_AVR_TRACE");
    // The file is opened for appending, so several ports or runs add to one file.
    FILE* traceFile = tracePath && *tracePath ? std::fopen(tracePath, "a") : nullptr;
    for (;;) {
        pollfd fds[2] = {{m_master, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        // A timeout of -1 waits with no limit, so only data or the wake pipe ends the wait. EINTR
        // retries, and any other poll error ends serving.
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // The wake pipe is checked before the master, so stop ends serving even while avrdude is
        // still sending.
        if (fds[1].revents) break;
        // Events without POLLIN, such as a hang-up, are passed over and polled again.
        if (!(fds[0].revents & POLLIN)) continue;
        const ssize_t n = read(m_master, in.data(), in.size());
        if (n <= 0) continue;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            // The bytes are recorded under m_lock before they are fed, so received() on the test
            // thread sees whole reads.
            m_received.insert(m_received.end(), in.begin(), in.begin() + n);
        }
        out.clear();
        // The peer appends its answer to out, which may stay empty; in that case nothing is
        // written.
        m_peer.feed(in.data(), size_t(n), out);
        trace(traceFile, '>', in.data(), size_t(n));
        trace(traceFile, '<', out.data(), out.size());
        size_t done = 0;
        // Writes repeat until the whole answer is out. EINTR and EAGAIN retry, and any other error
        // drops the rest of the answer.
        while (done < out.size()) {
            const ssize_t w = write(m_master, out.data() + done, out.size() - done);
            if (w < 0 && errno != EINTR && errno != EAGAIN) break;
            if (w > 0) done += size_t(w);
        }
    }
    if (traceFile) std::fclose(traceFile);
}

std::string avrdudePath() {
    // A non-empty VORN_AVRDUDE wins without any check that it can be run.
    if (const char* env = std::getenv("VORN_AVRDUDE"); env && *env) return env;
    return access("/usr/bin/avrdude", X_OK) == 0 ? "/usr/bin/avrdude" : "";
}

AvrdudeRun runAvrdude(const std::vector<std::string>& args, const std::string& workDir,
                      double limitSeconds) {
    AvrdudeRun run;
    const std::string program = avrdudePath();
    const std::string outFile = workDir + "/avrdude.out";
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into the strings in all, so all must outlive posix_spawn.
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The child's stdout goes to avrdude.out, truncated for each run, and stderr is duplicated
    // onto it, so output holds both streams in the order they were written.
    posix_spawn_file_actions_addopen(&fa, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    // The child changes to workDir before exec, so relative paths in args, such as the log or HEX
    // file names, resolve there.
    posix_spawn_file_actions_addchdir_np(&fa, workDir.c_str());
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // posix_spawn returns an error number instead of setting errno; exitCode stays -1.
    if (rc != 0) {
        run.output = std::string("cannot start ") + program + ": " + std::strerror(rc);
        return run;
    }
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (done == pid) {
            // A death by signal gives 128 plus the signal number, for example 137 for SIGKILL.
            run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            run.seconds = elapsed;
            break;
        }
        // Past the limit the child is killed and reaped, and exitCode keeps its -1.
        if (elapsed > limitSeconds) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            run.seconds = elapsed;
            break;
        }
        // The child is polled every 5 ms, so seconds is accurate to about that.
        usleep(5000);
    }
    // The output file is read even after a kill, so a hung run still shows what it printed.
    std::ifstream in(outFile, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    run.output = text.str();
    return run;
}

TempDir::TempDir() {
    // mkdtemp replaces the X's in place. On failure m_path stays empty, which the fixture asserts
    // against.
    char tmpl[] = "/tmp/vorn_sim_avr_XXXXXX";
    if (mkdtemp(tmpl)) m_path = tmpl;
}

TempDir::~TempDir() {
    if (!m_path.empty()) {
        std::error_code ec;
        // The error_code overload ignores a failed removal instead of throwing from a destructor.
        std::filesystem::remove_all(m_path, ec);
    }
}

}  // namespace vorn::sim::avr::test
