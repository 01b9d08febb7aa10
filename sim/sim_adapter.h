#pragma once
// One simulated USB-serial adapter with its board behind it: the two
// directions of the serial line, the chip's line settings and queues, and the
// adapter's life on the bus (open, held by another program, unplugged).

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "sim/board_model.h"
#include "sim/latency_timer.h"

namespace vorn::sim {

// Line settings of the chip, in the driver's numbers.
struct LineSettings {
    uint32_t baud = 9600;  // the chip's rate after it is plugged in
    uint8_t wordLength = 8;
    uint8_t stopBits = 0;  // 0: one stop bit, 2: two
    uint8_t parity = 0;
    uint16_t flow = 0;  // 0x0000 none, 0x0100 RTS/CTS, 0x0200 DTR/DSR, 0x0400 XON/XOFF
    uint8_t xon = 0x11, xoff = 0x13;

    uint32_t bitsPerByte() const {
        return 1u + wordLength + (parity ? 1u : 0u) + (stopBits == 2 ? 2u : 1u);
    }
    // The board's UART understands 57600 baud 8N1 only.
    bool matchesBoard() const {
        return baud == boardBaud && wordLength == 8 && stopBits == 0 && parity == 0;
    }
};

class SimAdapter {
  public:
    SimAdapter(const SimKnobs& knobs, int index);

    const std::string& serial() const { return m_serial; }
    const std::string& description() const { return m_description; }
    uint32_t locationId() const { return m_locid; }
    BoardModel& board() { return *m_board; }
    const BoardModel& board() const { return *m_board; }

    // ---- life on the bus ----------------------------------------------------
    bool open = false;         // held by this program
    bool heldByOther = false;  // held by another program (refuse_open)
    bool gone() const { return m_gone; }
    uint64_t goneAtUs() const { return m_goneAtUs; }
    // Pulls the cable at `nowUs`.
    void unplug(uint64_t nowUs);

    // ---- the chip -----------------------------------------------------------
    LineSettings settings;
    uint8_t latencyMs() const { return m_latency.ms(); }
    void setLatencyMs(uint8_t ms) { m_latency.setMs(ms); }
    // As the chip takes it: the character in the low 8 bits, bit 8 on.
    uint16_t eventChar() const { return m_latency.eventChar(); }
    void setEventChar(uint16_t value) { m_latency.setEventChar(value); }
    uint32_t readTimeoutMs = 0, writeTimeoutMs = 0;
    bool dtr = false, rts = false;
    void* event = nullptr;  // SetEventNotification
    uint32_t eventMask = 0;
    // Back to the state after plugging in (settings, queues, lines).
    void resetChip(uint64_t nowUs);

    // Queues bytes for sending to the board at line pace, from `nowUs` on.
    void write(const uint8_t* data, size_t n, uint64_t nowUs);
    // Moves everything that has happened by `nowUs` across the line. Answers
    // true when new bytes have arrived at the PC.
    bool advance(uint64_t nowUs);
    // The next time something crosses the line or the board acts by itself;
    // neverUs when nothing will happen without new input.
    uint64_t nextEventUs() const;
    // Bytes the PC can read: those the chip has passed on.
    size_t rxCount() const { return m_rx.size(); }
    size_t read(uint8_t* dst, size_t n);
    // Bytes written but not yet through the line (held back by flow control,
    // or on the wire).
    size_t txCount() const { return m_held.size() + m_toBoard.size(); }
    void purge(uint32_t mask);
    uint32_t modemStatus() const;

    // ---- what tests read ----------------------------------------------------
    // Bytes that have crossed the line in both directions so far.
    uint64_t bytesCrossed() const { return m_crossed; }
    // Every byte the PC has written, in order.
    const std::vector<uint8_t>& written() const { return m_written; }

  private:
    bool flowLets() const;
    void release(uint64_t nowUs);

    std::string m_serial, m_description;
    uint32_t m_locid;
    uint64_t m_unplugAfter;
    uint32_t m_usbDelayUs;
    uint32_t m_modem;
    uint8_t m_plugLatencyMs;
    uint16_t m_plugEventChar;
    std::unique_ptr<BoardModel> m_board;

    bool m_gone = false;
    uint64_t m_goneAtUs = 0;
    uint64_t m_crossed = 0;
    std::deque<uint8_t> m_held;       // written, waiting for the handshake
    std::deque<TimedByte> m_toBoard;  // on the wire, with arrival time at the board
    LinePacer m_pcPacer;
    LatencyTimer m_latency;    // arrived in the chip, not yet passed on
    std::deque<uint8_t> m_rx;  // arrived at the PC, not yet read
    std::vector<uint8_t> m_written;
};

}  // namespace vorn::sim
