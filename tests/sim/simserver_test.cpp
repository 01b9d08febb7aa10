// vorn_simserver as its users meet it: a program started with arguments, a
// device path on its first output line, a serial port that answers.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/sim/server_process.h"

namespace {

// Each test owns one server process, at most one open port and one temporary folder, and TearDown
// undoes whichever of the three were made.
class SimServer : public ::testing::Test {
  protected:
    // Starts the server; answers the first line it printed.
    std::string launch(std::vector<std::string> args) {
        // The 1 asks for a single output line. A server that refuses its arguments prints none,
        // and that empty list becomes "", which RefusesBadKnobsAndRealFiles compares against.
        const auto lines = m_server.launch(std::move(args), 1);
        return lines.empty() ? std::string() : lines[0];
    }

    int stop() { return m_server.stop(); }
    // Waits for a server that ends by itself; answers its wait status.
    int waitForEnd() { return m_server.wait(); }

    // Every test that makes the folder puts its link or file under the fixed name ttyUSB3, so that
    // name is unlinked. rmdir only removes an empty folder.
    void TearDown() override {
        stop();
        if (m_fd >= 0) close(m_fd);
        if (!m_dir.empty()) {
            unlink((m_dir + "/ttyUSB3").c_str());
            rmdir(m_dir.c_str());
        }
    }

    std::string tempDir() {
        char tmpl[] = "/tmp/vorn_simserver_XXXXXX";
        m_dir = mkdtemp(tmpl);
        return m_dir;
    }

    // cfmakeraw turns off echo, line buffering and CR translation, so the '\r' that ends each
    // reply reaches readLine unchanged.
    int openPort(const std::string& path) {
        m_fd = open(path.c_str(), O_RDWR | O_NOCTTY);
        termios t{};
        tcgetattr(m_fd, &t);
        cfmakeraw(&t);
        tcsetattr(m_fd, TCSANOW, &t);
        return m_fd;
    }

    // Reads until a CR, a hang-up or the deadline.
    std::string readLine(int ms, bool* hungUp = nullptr) {
        std::string s;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{m_fd, POLLIN, 0};
            // Polling in 50 ms slices rechecks the deadline between bytes, and a quiet port just
            // loops.
            if (poll(&p, 1, 50) <= 0) continue;
            char c;
            ssize_t n = read(m_fd, &c, 1);
            // Once poll has reported the port readable, a read of zero or less means the other
            // side went away, which the unplug test counts as a hang-up.
            if (n <= 0) {
                if (hungUp) *hungUp = true;
                break;
            }
            s += c;
            if (c == '\r') break;
        }
        return s;
    }

    vorn::test::ServerProcess m_server;
    int m_fd = -1;
    std::string m_dir;
};

TEST_F(SimServer, AnswersOnItsPortAndTheLinkAndCleansUp) {
    std::string link = tempDir() + "/ttyUSB3";
    std::string path = launch({"--sim", "fw=3.55", "--link", link});
    ASSERT_EQ(path.rfind("/dev/pts/", 0), 0u) << path;
    char target[256] = {};
    // readlink writes no terminator, so the zeroed buffer, with one byte held back, keeps target a
    // C string.
    ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(path, target);

    ASSERT_GE(openPort(link), 0);
    ASSERT_EQ(write(m_fd, "254?\r", 5), 5);
    EXPECT_EQ(readLine(20000), "254=3.55 [Vorn5 organ firmware, Vorn5 Std]\r");
    ASSERT_EQ(write(m_fd, "253?\r", 5), 5);
    EXPECT_EQ(readLine(20000), "253=1 ready\r");

    int status = stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    struct stat st {};
    EXPECT_NE(lstat(link.c_str(), &st), 0) << "the link is removed on exit";
}

TEST_F(SimServer, UnplugHangsUpThePort) {
    std::string link = tempDir() + "/ttyUSB3";
    std::string path = launch({"--sim=unplug_after=20", "--link", link});
    ASSERT_GE(openPort(path), 0);
    ASSERT_EQ(write(m_fd, "253?\r", 5), 5);
    EXPECT_EQ(readLine(20000), "253=1 ready\r");
    ASSERT_EQ(write(m_fd, "254?\r", 5), 5);
    bool hungUp = false;
    // Any reply is ignored here, since only the hang-up matters.
    readLine(20000, &hungUp);
    EXPECT_TRUE(hungUp);
    struct stat st {};
    EXPECT_NE(lstat(link.c_str(), &st), 0) << "an unplugged port's link goes too";
}

TEST_F(SimServer, RefusesBadKnobsAndRealFiles) {
    std::string out = launch({"--sim", "bogus=1"});
    EXPECT_EQ(out, "");
    int status = waitForEnd();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2);

    std::string file = tempDir() + "/ttyUSB3";
    // close(open(...)) leaves an empty regular file where the link would go.
    close(open(file.c_str(), O_CREAT | O_WRONLY, 0600));
    EXPECT_EQ(launch({"--link", file}), "");
    status = waitForEnd();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    struct stat st {};
    ASSERT_EQ(lstat(file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << "a real file is never replaced";
}

}  // namespace
