// The driver program over the tty driver, end to end: vornctl lists the board
// served on a pseudo-terminal, gets the reply to "253?", and says the adapter
// went away when the server stops in the middle of a read.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "tests/drivers/fake_sysfs.h"
#include "tests/drivers/pty_board.h"
#include "tests/support/build_paths.h"
#include "tests/support/wait_until.h"

extern char** environ;

namespace vorn {
namespace {

using testing::PtyBoard;
using testing::TempDir;

struct ProgramRun {
    int exitCode = -1;
    std::string output;  // stdout and stderr together
};

// Runs vornctl with `args`; killed after 10 s so a hang fails instead of
// stopping the suite.
ProgramRun vornctl(const std::vector<std::string>& args) {
    int out[2];
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    std::vector<std::string> all = {vorn::buildpaths::builtProgram("vornctl")};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&fa, out[1], STDERR_FILENO);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, all[0].c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    ProgramRun r;
    if (rc != 0) {
        close(out[0]);
        return r;
    }
    // Killed only when it hangs: a loaded machine under a sanitizer is slow.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        pollfd p{out[0], POLLIN, 0};
        int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(
                           end - std::chrono::steady_clock::now())
                           .count());
        if (left <= 0 || poll(&p, 1, left) <= 0) {
            kill(pid, SIGKILL);
            break;
        }
        char buf[512];
        ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        r.output.append(buf, size_t(n));
    }
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

TEST(VornctlOverTty, ListsTheBoardAndPrintsItsReply) {
    PtyBoard board;
    std::string dev = "--tty-device=" + board.path() + "=PTYBOARD:Vorn on a pty";
    ProgramRun list = vornctl({"--driver", "tty", dev, "list"});
    EXPECT_EQ(list.exitCode, 0) << list.output;
    EXPECT_NE(list.output.find("PTYBOARD\tVorn on a pty"), std::string::npos) << list.output;

    ProgramRun query = vornctl({"--driver", "tty", dev, "--device", "PTYBOARD", "query", "253"});
    EXPECT_EQ(query.exitCode, 0) << query.output;
    EXPECT_NE(query.output.find("253"), std::string::npos) << query.output;
}

TEST(VornctlOverTty, AServerStoppedMidReadIsReportedAsGone) {
    TempDir dir;
    PtyBoard board((dir / "ttyUSB7").string(), "silent=1");
    // Pull the server once vornctl holds the port (its lock shows it), so a
    // slow start (sanitizers) cannot turn this into "no adapter".
    const std::string port = board.path();
    std::thread pull([&] {
        EXPECT_TRUE(waitUntil("vornctl held the port", [&] {
            int fd = ::open(port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
            bool held = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0;
            if (fd >= 0) ::close(fd);
            return held;
        }));
        // Into its read (it asks, the board is silent); earlier or later
        // it must say the same.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        board.stop();
    });
    ProgramRun r =
        vornctl({"--driver", "tty", "--tty-device", board.path() + "=GONE", "query", "253"});
    pull.join();
    EXPECT_EQ(r.exitCode, 5) << r.output;
    EXPECT_NE(r.output.find("gone"), std::string::npos) << r.output;
}

}  // namespace
}  // namespace vorn

