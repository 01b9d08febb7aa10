#pragma once
// vorn_simserver as a test starts it: from an argument list, its first output
// lines read back, stopped with SIGTERM, and never outliving the test.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace vorn::finalize::test {

class SimServer {
public:
    ~SimServer() { stop(); }

    // Starts the server with `args` and answers the first `lines` lines it
    // printed (its device paths); fewer when it ended first.
    std::vector<std::string> launch(std::vector<std::string> args, int lines) {
        args.insert(args.begin(), VORN_SIMSERVER);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) return {};
        const pid_t parent = getpid();
        m_pid = fork();
        if (m_pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent) _exit(127);
            dup2(out[1], STDOUT_FILENO);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(out[1]);
        std::vector<std::string> got;
        std::string line;
        char c;
        pollfd p{out[0], POLLIN, 0};
        while (m_pid > 0 && int(got.size()) < lines && poll(&p, 1, 5000) > 0 &&
               read(out[0], &c, 1) == 1) {
            if (c != '\n') {
                line += c;
                continue;
            }
            got.push_back(line);
            line.clear();
        }
        close(out[0]);
        return got;
    }

    // SIGTERM and wait: the dump folder then holds the final memories.
    void stop() {
        if (m_pid <= 0) return;
        kill(m_pid, SIGTERM);
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = 0;
    }

private:
    pid_t m_pid = 0;
};

}  // namespace vorn::finalize::test
