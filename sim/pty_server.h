#pragma once
// One simulated board served on a pseudo-terminal in real time, so that the
// Linux serial driver and outside programs (avrdude among them) reach it as a
// serial port. On request a second pseudo-terminal serves an ISP programmer
// wired to the same board's AVR, and the AVR's memories are written to files
// that tests and people can read while the server runs.

#include <csignal>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "sim/board_model.h"
#include "sim/latency_timer.h"
#include "sim/avr/stk500v2_isp.h"

namespace vorn::sim {

class PtyServer {
  public:
    explicit PtyServer(const SimKnobs& knobs);
    ~PtyServer();
    PtyServer(const PtyServer&) = delete;
    PtyServer& operator=(const PtyServer&) = delete;

    // Opens the board's pseudo-terminal, and the symlink `linkPath` to its
    // slave when given. Answers an error text, empty on success.
    std::string open(const std::string& linkPath = {});
    const std::string& slavePath() const { return m_port.path; }

    // Opens a second pseudo-terminal with an STK500v2 ISP programmer on it,
    // wired to the board's AVR (the isp_silent and isp_no_target knobs apply).
    // While the programmer holds the AVR in programming mode the board is in
    // reset; when it lets go the board starts its firmware afresh.
    std::string openIsp(const std::string& linkPath = {});
    const std::string& ispPath() const { return m_ispPort.path; }

    // The folder dump() writes to. Writes the first dump at once, so a folder
    // that cannot be written is reported here and not later.
    std::string setDumpDir(const std::string& dir);
    // Writes flash.bin (65536 bytes), eeprom.bin (2048 bytes) and fuses.txt
    // ("LL HH EE KK": low, high, extended fuse and lock byte in hex, one line)
    // into the dump folder, each file replaced whole so a reader never sees a
    // half-written one. Nothing without a folder. Answers an error text.
    // run() calls it whenever a programmer leaves programming mode (before
    // the answer to that command goes out) and when asked through `dumpNow`.
    std::string dump();

    // Serves until `stop` becomes nonzero (set from a signal handler; the
    // caller blocks SIGTERM, SIGINT and SIGUSR1, and the wait lets them in).
    // A nonzero `*dumpNow` asks for a dump and is cleared. Answers an error
    // text, empty when it ended as asked.
    std::string run(volatile sig_atomic_t& stop, volatile sig_atomic_t* dumpNow = nullptr);

    BoardModel& board() { return m_board; }
    avr::Stk500v2Isp& isp() { return m_isp; }
    bool unplugged() const { return m_unplugged; }

  private:
    // A pseudo-terminal whose slave the server keeps open itself, so the
    // master never sees a hang-up between clients: avrdude and the serial
    // driver may open and close the port as often as they like.
    struct Pty {
        int master = -1;
        int slave = -1;
        std::string path;
        std::string link;
    };
    static std::string openPty(Pty& pty, const std::string& linkPath);
    static void closePty(Pty& pty);
    static void removeLink(Pty& pty);

    uint64_t nowUs() const;
    void unplug();
    // Bytes from the ISP pseudo-terminal, fed to the programmer.
    void serveIsp(const uint8_t* data, size_t n, uint64_t atUs);
    void dumpNoting();

    SimKnobs m_knobs;
    BoardModel m_board;
    avr::Stk500v2Isp m_isp;
    Pty m_port;
    Pty m_ispPort;
    uint64_t m_epochUs;
    LinePacer m_pcPacer;
    std::deque<TimedByte> m_toBoard;
    LatencyTimer m_latency;  // arrived in the adapter, not yet passed on
    std::string m_toPc;      // due, not yet taken by the pseudo-terminal
    std::string m_toIsp;
    uint64_t m_ispLastUs = 0;
    uint64_t m_crossed = 0;
    bool m_unplugged = false;
    int m_bootLoaderRunsDumped = 0;
    std::string m_dumpDir;
};

}  // namespace vorn::sim
