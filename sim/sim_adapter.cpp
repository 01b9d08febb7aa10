/*
 * Simulates one USB serial adapter wired to its own board model. Bytes the PC writes wait in
 * m_held until flow control lets them go, are paced onto the line at the adapter's baud and frame,
 * and reach the board at their arrival times. The board's replies cross after m_usbDelayUs into
 * the latency timer, which passes them into m_rx for read(). Every entry point first calls
 * advance() to bring the simulation up to the caller's time, and once unplugged the adapter moves
 * no more bytes.
 */
#include "sim/sim_adapter.h"

#include <algorithm>

namespace vorn::sim {

namespace {

// What a UART makes of a byte sent at the wrong rate or frame: something with
// the top bit set, so never a line end; the line protocol gets no answer.
uint8_t misframed(uint8_t b) {
    // For 'A' (65): 65*37+11 = 2416, low 7 bits 0x70, result 0xF0.
    return uint8_t(0x80 | ((b * 37 + 11) & 0x7F));
}

}  // namespace

// Adapter 0 gets location 0x11, adapter 1 gets 0x12, and so on.
SimAdapter::SimAdapter(const SimKnobs& knobs, int index)
    : m_serial(adapterSerial(knobs, index)),
      m_description(knobs.description),
      m_locid(0x11 + uint32_t(index)),
      m_unplugAfter(knobs.unplugAfter),
      m_usbDelayUs(knobs.usbDelayUs),
      m_modem(knobs.modem),
      m_plugLatencyMs(knobs.latencyMs),
      m_plugEventChar(knobs.eventChar),
      m_board(std::make_unique<BoardModel>(knobs)),
      m_latency(knobs.latencyMs, knobs.eventChar) {
    heldByOther = knobs.refuseOpen;
}

void SimAdapter::unplug(uint64_t nowUs) {
    if (m_gone) return;
    m_gone = true;
    m_goneAtUs = nowUs;
    m_held.clear();
    m_toBoard.clear();
    m_latency.clear();
    m_rx.clear();
}

void SimAdapter::resetChip(uint64_t nowUs) {
    // Bytes already due are handled under the old settings before the reset drops everything.
    advance(nowUs);
    purge(3);
    settings = LineSettings();
    m_latency.restart(m_plugLatencyMs, m_plugEventChar, nowUs);
    readTimeoutMs = writeTimeoutMs = 0;
    dtr = rts = false;
    event = nullptr;
    eventMask = 0;
}

void SimAdapter::write(const uint8_t* data, size_t n, uint64_t nowUs) {
    advance(nowUs);
    if (m_gone) return;
    m_written.insert(m_written.end(), data, data + n);
    m_held.insert(m_held.end(), data, data + n);
    release(nowUs);
}

bool SimAdapter::flowLets() const {
    // The board drives no handshake line unless the modem knob says so.
    if (settings.flow == 0x0100) return (m_modem & 0x10) != 0;
    if (settings.flow == 0x0200) return (m_modem & 0x20) != 0;
    return true;
}

void SimAdapter::release(uint64_t nowUs) {
    if (!flowLets()) return;
    bool good = settings.matchesBoard();
    while (!m_held.empty()) {
        uint8_t b = m_held.front();
        m_held.pop_front();
        // Each byte queues behind the previous one at the current rate, so a burst keeps exact
        // pace.
        uint64_t at = m_pcPacer.next(nowUs, settings.baud, settings.bitsPerByte());
        m_toBoard.push_back({at, good ? b : misframed(b)});
    }
}

bool SimAdapter::advance(uint64_t nowUs) {
    if (m_gone) return false;
    release(nowUs);
    const size_t before = m_rx.size();
    BoardModel& board = *m_board;
    for (;;) {
        uint64_t tp = m_toBoard.empty() ? neverUs : m_toBoard.front().atUs;
        // The board runs only up to the next PC byte, so that byte is received in time order.
        board.advanceTo(std::min(tp, nowUs));
        auto& out = board.output();
        uint64_t tb = out.empty() ? neverUs : out.front().atUs + m_usbDelayUs;
        uint64_t t = std::min(tp, tb);
        if (t > nowUs) break;
        // On a tie, the board's byte is handled first.
        if (tb <= tp) {
            uint8_t b = out.front().b;
            out.pop_front();
            m_latency.arrive(settings.matchesBoard() ? b : misframed(b), t, m_rx);
        } else {
            board.receive(m_toBoard.front().b, tp);
            m_toBoard.pop_front();
        }
        // A zero unplugAfter never matches, since the count starts at one.
        if (++m_crossed == m_unplugAfter) {
            unplug(t);
            return m_rx.size() > before;
        }
    }
    m_latency.release(nowUs, m_rx);
    return m_rx.size() > before;
}

uint64_t SimAdapter::nextEventUs() const {
    if (m_gone) return neverUs;
    uint64_t next = m_board->nextEventUs();
    if (!m_toBoard.empty()) next = std::min(next, m_toBoard.front().atUs);
    // The const_cast is needed because output() is only reachable through a non-const board.
    const auto& out = const_cast<BoardModel&>(*m_board).output();
    if (!out.empty()) next = std::min(next, out.front().atUs + m_usbDelayUs);
    return std::min(next, m_latency.dueUs());
}

// Takes only what advance() has already delivered, without moving time.
size_t SimAdapter::read(uint8_t* dst, size_t n) {
    size_t got = std::min(n, m_rx.size());
    std::copy_n(m_rx.begin(), got, dst);
    m_rx.erase(m_rx.begin(), m_rx.begin() + long(got));
    return got;
}

void SimAdapter::purge(uint32_t mask) {
    if (mask & 1) {
        m_latency.clear();
        m_rx.clear();
    }
    if (mask & 2) {
        m_held.clear();
        m_toBoard.clear();
        // Resetting the pacer lets the next write start at its own time, not after the dropped
        // bytes.
        m_pcPacer.reset();
    }
}

uint32_t SimAdapter::modemStatus() const {
    return m_modem;
}

}  // namespace vorn::sim
