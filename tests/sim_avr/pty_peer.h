#pragma once
// A programming peer served on a pseudo-terminal, so the real avrdude can
// open it like a serial port. Answers go out as soon as they are complete;
// the port keeps its own slave side open, so avrdude may open and close it
// as often as it likes. Also runs avrdude with an argument list and a
// time limit, so that a hanging run fails the test instead of the suite.

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/avr/programming_peer.h"

namespace vorn::sim::avr::test {

class PtyPeer {
  public:
    explicit PtyPeer(ProgrammingPeer& peer);
    ~PtyPeer();
    PtyPeer(const PtyPeer&) = delete;
    PtyPeer& operator=(const PtyPeer&) = delete;

    // The device path to give avrdude; empty when no pseudo-terminal could
    // be made (error() says why).
    const std::string& path() const { return m_path; }
    const std::string& error() const { return m_error; }

    // Ends the serving thread; after it the peer and its controller may be
    // inspected. Called by the destructor too.
    void stop();

    // Everything the PC sent so far (copied under a lock).
    std::vector<uint8_t> received() const;

  private:
    void serve();

    ProgrammingPeer& m_peer;
    int m_master = -1;
    int m_slave = -1;
    int m_wake[2] = {-1, -1};
    std::string m_path;
    std::string m_error;
    std::thread m_thread;
    mutable std::mutex m_lock;
    std::vector<uint8_t> m_received;
};

struct AvrdudeRun {
    int exitCode = -1;   // -1 when it did not end in time and was killed
    std::string output;  // what it wrote to stdout and stderr
    double seconds = 0;
};

// avrdude's path (VORN_AVRDUDE or /usr/bin/avrdude); empty when not installed.
std::string avrdudePath();

// Runs avrdude with `args` in `workDir`, killing it after `limitSeconds`.
AvrdudeRun runAvrdude(const std::vector<std::string>& args, const std::string& workDir,
                      double limitSeconds);

// A fresh temporary folder, removed with its files by the destructor.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

  private:
    std::string m_path;
};

}  // namespace vorn::sim::avr::test
