#pragma once
// The adapter's receive side as the chip runs it: bytes from the board wait in
// the chip until 62 have gathered (a 64-byte USB packet less its two status
// bytes) or the latency timer runs out. The timer restarts with every packet
// the chip sends, and when it runs out with nothing waiting the chip sends a
// status-only packet, which restarts it too; so with nothing filling a packet
// the deliveries fall on a grid of the timer's period from the last full one.
// A short reply therefore waits up to the whole period, half of it on average.
//
// The event character cuts that short: when it is enabled and a byte equal to
// it arrives, the chip sends what it holds, that byte included, at once. A
// board that ends every reply with CR then has each reply at the PC as soon
// as its CR is, whatever the timer. It is set as the chip takes it (and as
// Linux's event_char attribute is written): the character in the low 8 bits,
// bit 8 enabling it; a fresh chip has it off.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sim/line_timing.h"

namespace vorn::sim {

class LatencyTimer {
  public:
    static constexpr size_t packetBytes = 62;

    static constexpr uint16_t eventCharOn = 0x100;

    explicit LatencyTimer(uint8_t ms = 16, uint16_t eventChar = 0)
        : m_ms(ms), m_eventChar(eventChar) {}

    uint8_t ms() const { return m_ms; }
    // Takes effect with the next period; a waiting byte keeps its place.
    void setMs(uint8_t ms) { m_ms = ms; }
    uint16_t eventChar() const { return m_eventChar; }
    // Takes effect with the next byte that arrives.
    void setEventChar(uint16_t value) { m_eventChar = value & 0x1FF; }

    // A byte from the board has arrived in the chip at `atUs`; whatever was
    // due before goes to `pc` first. Bytes are passed on in order.
    template <class Out>
    void arrive(uint8_t b, uint64_t atUs, Out& pc) {
        release(atUs, pc);
        if (m_waiting.empty()) rollTo(atUs);
        m_waiting.push_back(b);
        if (m_ms == 0 || m_waiting.size() >= packetBytes || isEvent(b)) deliver(atUs, pc);
    }

    // Passes on everything due by `nowUs`.
    template <class Out>
    void release(uint64_t nowUs, Out& pc) {
        if (!m_waiting.empty() && dueUs() <= nowUs) deliver(dueUs(), pc);
    }

    // When the waiting bytes will be passed on; neverUs when none wait.
    uint64_t dueUs() const {
        return m_waiting.empty() ? neverUs : m_lastUs + uint64_t(m_ms) * 1000;
    }
    size_t waiting() const { return m_waiting.size(); }
    // Bytes in the chip are lost (purge, unplug); the timer runs on.
    void clear() { m_waiting.clear(); }
    // Back to plug-in: the timer starts at `nowUs`.
    void restart(uint8_t ms, uint16_t eventChar, uint64_t nowUs) {
        m_ms = ms;
        setEventChar(eventChar);
        m_waiting.clear();
        m_lastUs = nowUs;
    }

  private:
    bool isEvent(uint8_t b) const {
        return (m_eventChar & eventCharOn) && b == (m_eventChar & 0xFF);
    }
    // Status-only packets have gone out while nothing waited: the period in
    // which `atUs` falls began at the last of them.
    void rollTo(uint64_t atUs) {
        const uint64_t period = uint64_t(m_ms) * 1000;
        if (period && atUs > m_lastUs) m_lastUs += (atUs - m_lastUs) / period * period;
    }
    template <class Out>
    void deliver(uint64_t atUs, Out& pc) {
        pc.insert(pc.end(), m_waiting.begin(), m_waiting.end());
        m_waiting.clear();
        m_lastUs = atUs;
    }

    uint8_t m_ms;
    uint16_t m_eventChar;
    uint64_t m_lastUs = 0;  // the last packet the chip sent
    std::vector<uint8_t> m_waiting;
};

}  // namespace vorn::sim
