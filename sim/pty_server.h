#pragma once
// One simulated board served on a pseudo-terminal in real time, so that the
// Linux serial driver and outside programs reach it as a serial port.

#include <csignal>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "board_model.h"

namespace vorn::sim {

class PtyServer {
  public:
    explicit PtyServer(const SimKnobs& knobs);
    ~PtyServer();
    PtyServer(const PtyServer&) = delete;
    PtyServer& operator=(const PtyServer&) = delete;

    // Opens the pseudo-terminal, and the symlink `linkPath` to its slave when
    // given. Answers an error text, empty on success.
    std::string open(const std::string& linkPath = {});
    const std::string& slavePath() const { return m_slavePath; }

    // Serves until `stop` becomes nonzero (set from a signal handler; the
    // caller blocks SIGTERM and SIGINT, and the wait lets them in). Answers an
    // error text, empty when it ended as asked.
    std::string run(volatile sig_atomic_t& stop);

    BoardModel& board() { return m_board; }
    bool unplugged() const { return m_unplugged; }

  private:
    uint64_t nowUs() const;
    void unplug();
    void removeLink();

    SimKnobs m_knobs;
    BoardModel m_board;
    int m_master = -1;
    int m_slave = -1;  // held open so the master never sees a hang-up between clients
    std::string m_slavePath;
    std::string m_linkPath;
    uint64_t m_epochUs;
    LinePacer m_pcPacer;
    std::deque<TimedByte> m_toBoard;
    std::string m_toPc;  // due, not yet taken by the pseudo-terminal
    uint64_t m_crossed = 0;
    bool m_unplugged = false;
};

}  // namespace vorn::sim
