#pragma once
// What avrdude talks to on a serial port: a byte-stream state machine over
// the simulated controller. Whoever owns the port (the simulator server, a
// test's pseudo-terminal) reads what the PC wrote, feeds it here and writes
// the answer back; pacing and time belong to the port, not to the peer.
//
//     AvrController chip;
//     Stk500v1BootLoader loader(chip);
//     std::vector<uint8_t> answer;
//     loader.feed(bytes, n, answer);       // then write `answer` to the port
//     if (loader.finished()) ...           // the board starts its firmware
//
// A peer is used from one thread at a time and refers to its controller,
// which must outlive it.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vorn::sim::avr {

class ProgrammingPeer {
  public:
    virtual ~ProgrammingPeer() = default;

    // Bytes the PC sent, in order, in any slices; the answers they complete
    // are appended to `out` (nothing when a command is still incomplete).
    virtual void feed(const uint8_t* data, size_t n, std::vector<uint8_t>& out) = 0;
    std::vector<uint8_t> feed(const std::vector<uint8_t>& data) {
        std::vector<uint8_t> out;
        feed(data.data(), data.size(), out);
        return out;
    }

    // True once the peer has handed the port back (the boot loader after
    // "leave programming mode"); later bytes are ignored.
    virtual bool finished() const { return false; }

    // The port was closed and opened again: drop any half-received command,
    // as the device's own receive time-out would.
    virtual void restartLink() = 0;
};

}  // namespace vorn::sim::avr
