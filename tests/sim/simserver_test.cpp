// vorn_simserver as its users meet it: a program started with arguments, a
// device path on its first output line, a serial port that answers.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

class SimServer : public ::testing::Test {
  protected:
    // Starts the server; answers the first line it printed.
    std::string launch(std::vector<std::string> args) {
        args.insert(args.begin(), VORN_SIMSERVER);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int out[2];
        EXPECT_EQ(pipe(out), 0);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_addclose(&fa, out[0]);
        EXPECT_EQ(posix_spawn(&m_pid, argv[0], &fa, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&fa);
        close(out[1]);
        std::string line;
        char c;
        pollfd p{out[0], POLLIN, 0};
        while (poll(&p, 1, 5000) > 0 && read(out[0], &c, 1) == 1 && c != '\n') line += c;
        close(out[0]);
        return line;
    }

    int stop() {
        int status = 0;
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, &status, 0);
            m_pid = 0;
        }
        return status;
    }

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
            if (poll(&p, 1, 50) <= 0) continue;
            char c;
            ssize_t n = read(m_fd, &c, 1);
            if (n <= 0) {
                if (hungUp) *hungUp = true;
                break;
            }
            s += c;
            if (c == '\r') break;
        }
        return s;
    }

    pid_t m_pid = 0;
    int m_fd = -1;
    std::string m_dir;
};

TEST_F(SimServer, AnswersOnItsPortAndTheLinkAndCleansUp) {
    std::string link = tempDir() + "/ttyUSB3";
    std::string path = launch({"--sim", "fw=3.55", "--link", link});
    ASSERT_EQ(path.rfind("/dev/pts/", 0), 0u) << path;
    char target[256] = {};
    ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(path, target);

    ASSERT_GE(openPort(link), 0);
    ASSERT_EQ(write(m_fd, "254?\r", 5), 5);
    EXPECT_EQ(readLine(3000), "254=3.55 [Vorn5 organ firmware, Vorn5 Std]\r");
    ASSERT_EQ(write(m_fd, "253?\r", 5), 5);
    EXPECT_EQ(readLine(3000), "253=1 ready\r");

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
    EXPECT_EQ(readLine(3000), "253=1 ready\r");
    ASSERT_EQ(write(m_fd, "254?\r", 5), 5);
    bool hungUp = false;
    readLine(3000, &hungUp);
    EXPECT_TRUE(hungUp);
    struct stat st {};
    EXPECT_NE(lstat(link.c_str(), &st), 0) << "an unplugged port's link goes too";
}

TEST_F(SimServer, RefusesBadKnobsAndRealFiles) {
    std::string out = launch({"--sim", "bogus=1"});
    EXPECT_EQ(out, "");
    int status = 0;
    waitpid(m_pid, &status, 0);
    m_pid = 0;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2);

    std::string file = tempDir() + "/ttyUSB3";
    close(open(file.c_str(), O_CREAT | O_WRONLY, 0600));
    EXPECT_EQ(launch({"--link", file}), "");
    waitpid(m_pid, &status, 0);
    m_pid = 0;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    struct stat st {};
    ASSERT_EQ(lstat(file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << "a real file is never replaced";
}

}  // namespace
