#pragma once
// How long bytes take on the serial line between the adapter and the board.

#include <cstdint>

namespace vorn::sim {

// The board's firmware runs its UART at 57600 baud, 8N1: ten bits a byte.
constexpr uint32_t boardBaud = 57600;
constexpr uint32_t boardBitsPerByte = 10;
// Time from the end of a command's CR until the first reply byte starts.
constexpr uint64_t firmwareDelayUs = 200;

// Microseconds that `count` back-to-back bytes take at `baud` with `bits` per
// byte, rounded to the nearest microsecond (10 bytes at 57600 baud: 1736).
constexpr uint64_t wireUs(uint64_t count, uint32_t baud = boardBaud,
                          uint32_t bits = boardBitsPerByte) {
    return (count * bits * 1000000u + baud / 2) / baud;
}

constexpr uint64_t neverUs = UINT64_MAX;

struct TimedByte {
    uint64_t atUs;  // when the byte's stop bit ended at the receiver
    uint8_t b;
};

// Bytes sent back to back: a byte that may start while the line is still busy
// follows the previous one without a gap, so a burst keeps exact pace.
class LinePacer {
  public:
    // The time the next byte, free to start at `earliestUs`, has arrived.
    uint64_t next(uint64_t earliestUs, uint32_t baud = boardBaud,
                  uint32_t bits = boardBitsPerByte) {
        if (earliestUs >= m_endUs || baud != m_baud || bits != m_bits) {
            m_startUs = earliestUs > m_endUs ? earliestUs : m_endUs;
            m_count = 0;
            m_baud = baud;
            m_bits = bits;
        }
        ++m_count;
        m_endUs = m_startUs + wireUs(m_count, baud, bits);
        return m_endUs;
    }
    // When the line is free again.
    uint64_t endUs() const { return m_endUs; }
    void reset() { *this = LinePacer(); }

  private:
    uint64_t m_startUs = 0;
    uint64_t m_endUs = 0;
    uint64_t m_count = 0;
    uint32_t m_baud = boardBaud;
    uint32_t m_bits = boardBitsPerByte;
};

// A small seeded generator (splitmix64) so noise and garble repeat exactly.
class SimRandom {
  public:
    explicit SimRandom(uint64_t seed) : m_state(seed) {}
    uint64_t next() {
        uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // True with probability `p`.
    bool chance(double p) { return p > 0 && double(next() >> 11) * 0x1.0p-53 < p; }
    uint32_t below(uint32_t n) { return uint32_t(next() % n); }

  private:
    uint64_t m_state;
};

}  // namespace vorn::sim
