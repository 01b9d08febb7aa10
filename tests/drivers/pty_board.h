#pragma once
// A simulated board served on a pseudo-terminal, the way a USB adapter with a
// board behind it looks to the tty driver. Runs the simulator server program
// (vorn_simserver) when it is built; without it, a small in-process responder
// answers "253?" so the serial path can still be tested.

#include <sys/types.h>

#include <atomic>
#include <string>
#include <thread>

namespace vorn::testing {

// The simulator server program, or empty when this build has none.
std::string simServerPath();

class PtyBoard {
  public:
    // `linkPath`: also reachable under this name (a fake ttyUSB3 in a test
    // folder). `knobs`: the board's --sim knobs.
    explicit PtyBoard(const std::string& linkPath = {}, const std::string& knobs = {});
    ~PtyBoard();
    PtyBoard(const PtyBoard&) = delete;
    PtyBoard& operator=(const PtyBoard&) = delete;

    // The pseudo-terminal's device path (the slave side).
    const std::string& ptyPath() const { return m_ptyPath; }
    // The link when one was asked for, else the pty path.
    const std::string& path() const { return m_linkPath.empty() ? m_ptyPath : m_linkPath; }
    bool usesServer() const { return m_pid > 0; }

    // Stops serving: the server gets SIGTERM (the responder closes its side),
    // so the line is hung up as when a cable is pulled.
    void stop();

  private:
    void startServer(const std::string& program, const std::string& knobs);
    void startResponder();
    void respond();

    std::string m_linkPath, m_ptyPath;
    pid_t m_pid = -1;
    int m_master = -1, m_slaveHold = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

}  // namespace vorn::testing
