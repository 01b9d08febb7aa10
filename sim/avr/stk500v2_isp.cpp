/*
 * Plays the ISP programmer side of STK500 protocol version 2 over a byte stream. feed runs a frame
 * state machine: start byte, sequence, big-endian length, token, body, then an XOR checksum. A
 * frame whose checksum matches is executed, and the answer in m_answer is sent back in a frame
 * with the same sequence number. Commands that touch the target need programming mode, entered
 * through enter programming mode. Every command reaches the controller through four-byte
 * spiTransfer instructions or its block read and write methods, with the load address shared
 * across them.
 */
#include "sim/avr/stk500v2_isp.h"

#include <algorithm>

namespace vorn::sim::avr {

namespace {

constexpr uint8_t messageStart = 0x1B;
constexpr uint8_t token = 0x0E;

constexpr uint8_t statusOk = 0x00;
constexpr uint8_t statusFailed = 0xC0;
constexpr uint8_t statusChecksumError = 0xC1;
constexpr uint8_t statusUnknown = 0xC9;
constexpr uint8_t answerChecksumError = 0xB0;

}  // namespace

// Answers for get parameter; set parameter may overwrite these or add ids not listed here.
Stk500v2Isp::Stk500v2Isp(AvrController& chip)
    : m_chip(chip),
      m_params{
          {0x90, 0x02},  // hardware version
          {0x91, 0x02},  // firmware major
          {0x92, 0x0A},  // firmware minor
          {0x94, 50},    // target voltage, 0.1 V units
          {0x95, 50},    // reference voltage
          {0x96, 0x00},  // oscillator prescaler
          {0x97, 0x00},  // oscillator compare match
          {0x98, 0x01},  // SCK duration
          {0x9A, 0xFF},  // no top card
          {0x9E, 0x01},  // reset active low
      } {}

uint8_t Stk500v2Isp::parameter(uint8_t id) const {
    auto it = m_params.find(id);
    // Ids never set read as 0.
    return it == m_params.end() ? 0 : it->second;
}

// Any half-read frame is dropped, and the next byte must again be a start byte.
void Stk500v2Isp::restartLink() {
    m_state = State::Start;
    m_body.clear();
}

void Stk500v2Isp::feed(const uint8_t* data, size_t n, std::vector<uint8_t>& out) {
    for (size_t i = 0; i < n; ++i) {
        const uint8_t b = data[i];
        switch (m_state) {
            case State::Start:
                if (b == messageStart) {
                    // The checksum is seeded with the start byte; every later byte up to the
                    // body's end is XORed in at the foot of the loop.
                    m_checksum = b;
                    m_state = State::Sequence;
                }
                continue;  // bytes between frames are line noise
            case State::Sequence:
                m_sequence = b;
                m_state = State::LengthHigh;
                break;
            case State::LengthHigh:
                m_length = size_t(b) << 8;
                m_state = State::LengthLow;
                break;
            case State::LengthLow:
                m_length |= b;
                // A zero length or one above maxBody drops the frame, and the machine hunts for a
                // start byte again.
                m_state = (m_length == 0 || m_length > maxBody) ? State::Start : State::Token;
                break;
            case State::Token:
                // Any byte other than the token abandons the frame.
                m_state = b == token ? State::Body : State::Start;
                m_body.clear();
                break;
            case State::Body:
                m_body.push_back(b);
                if (m_body.size() == m_length) m_state = State::Checksum;
                break;
            case State::Checksum:
                m_state = State::Start;
                ++m_frames;
                // While m_silent is set, complete frames are counted but neither checked nor
                // answered.
                if (m_silent) continue;
                // On a checksum mismatch the body is not executed; the answer carries the
                // checksum-error answer and status bytes.
                if (b != m_checksum) {
                    ++m_checksumErrors;
                    sendFrame({answerChecksumError, statusChecksumError}, out);
                    continue;
                }
                execute(m_body);
                sendFrame(m_answer, out);
                continue;
        }
        // Only bytes from Sequence through Body get here, because Start and Checksum continue past
        // it.
        m_checksum ^= b;
    }
}

void Stk500v2Isp::sendFrame(const std::vector<uint8_t>& body, std::vector<uint8_t>& out) const {
    const size_t first = out.size();
    out.push_back(messageStart);
    // The reply reuses the sequence number of the frame just received.
    out.push_back(m_sequence);
    out.push_back(uint8_t(body.size() >> 8));
    out.push_back(uint8_t(body.size()));
    out.push_back(token);
    out.insert(out.end(), body.begin(), body.end());
    uint8_t sum = 0;
    // The checksum is the XOR of every byte from the start byte through the body.
    for (size_t i = first; i < out.size(); ++i) sum ^= out[i];
    out.push_back(sum);
}

uint8_t Stk500v2Isp::transferByte(const uint8_t* cmd, uint8_t returnIndex) {
    const auto shifted = m_chip.spiTransfer({cmd[0], cmd[1], cmd[2], cmd[3]});
    // returnIndex counts from 1 into the shifted bytes: 4 picks the fourth, where reads answer. 0
    // or anything above 4 gives FF.
    return returnIndex >= 1 && returnIndex <= 4 ? shifted[returnIndex - 1] : 0xFF;
}

void Stk500v2Isp::execute(std::vector<uint8_t>& body) {
    const uint8_t command = body[0];
    std::vector<uint8_t>& a = m_answer;
    // Each answer starts with the command and a status. Failures overwrite only a[1], and any data
    // follows it.
    a.assign({command, statusOk});
    // How many body bytes a command needs; a short one is refused rather
    // than read past its end.
    auto needs = [&](size_t n) {
        if (body.size() >= n) return true;
        a[1] = statusFailed;
        return false;
    };
    // Commands that shift bytes into the target need it awake and listening.
    auto target = [&]() {
        if (m_progMode) return true;
        a[1] = statusFailed;
        return false;
    };

    switch (command) {
        case 0x01:  // sign on
            a.push_back(8);
            a.insert(a.end(), {'S', 'T', 'K', '5', '0', '0', '_', '2'});
            break;
        case 0x02:  // set parameter
            if (needs(3)) m_params[body[1]] = body[2];
            break;
        case 0x03:  // get parameter
            if (needs(2)) a.push_back(parameter(body[1]));
            break;
        case 0x06:  // load address
            if (needs(5))
                m_address = (uint32_t(body[1] & 0x7F) << 24) | (uint32_t(body[2]) << 16) |
                            (uint32_t(body[3]) << 8) | body[4];
            break;
        case 0x10: {  // enter programming mode
            // timeout, stabDelay, cmdexeDelay, synchLoops, byteDelay, pollValue,
            // pollIndex, then the program-enable instruction.
            if (!needs(12)) break;
            // The instruction begins at body[8], the byte after the seven timing and poll fields.
            // With program enable AC 53 00 00, the reply is FF AC 53 00, so pollIndex 3 and
            // pollValue 53 match. Nothing else changes state unless m_targetAnswers is set.
            const uint8_t pollValue = body[6], pollIndex = body[7];
            if (m_targetAnswers && transferByte(&body[8], pollIndex) == pollValue)
                m_progMode = true;
            else
                a[1] = statusFailed;
            break;
        }
        case 0x11:  // leave programming mode
            m_progMode = false;
            break;
        case 0x12:  // chip erase: eraseDelay, pollMethod, instruction
            // The erase itself is whatever the instruction decodes to in spiTransfer; AC 80 runs
            // chipErase, which resets the lock byte and keeps the EEPROM when EESAVE is
            // programmed.
            if (needs(7) && target()) m_chip.spiTransfer({body[3], body[4], body[5], body[6]});
            break;
        case 0x13:    // program flash
        case 0x15: {  // program EEPROM
            // numBytes (2), mode, delay, three instructions, two poll values, data
            if (!needs(10) || !target()) break;
            const size_t n = (size_t(body[1]) << 8) | body[2];
            // The body must hold exactly numBytes of data after the ten header bytes: 256 bytes of
            // flash need a body of 266.
            if (body.size() != 10 + n) {
                a[1] = statusFailed;
                break;
            }
            const uint8_t* data = body.data() + 10;
            const bool flash = command == 0x13;
            // With pageErased false, flash writes can only clear bits, so arbitrary data needs a
            // chip erase first.
            const bool ok = flash ? m_chip.writeFlash(size_t(m_address) * 2, data, n, false)
                                  : m_chip.writeEeprom(m_address, data, n);
            // The address moves on even when the write fails. Loading 100 and writing 256 flash
            // bytes fills bytes 200..2FF and leaves the address at 180.
            m_address += uint32_t(flash ? n / 2 : n);
            if (!ok) a[1] = statusFailed;
            break;
        }
        case 0x14:    // read flash
        case 0x16: {  // read EEPROM: numBytes (2), read instruction
            if (!needs(4) || !target()) break;
            const size_t n = (size_t(body[1]) << 8) | body[2];
            const bool flash = command == 0x14;
            std::vector<uint8_t> data(n, 0xFF);
            const bool ok = flash ? m_chip.readFlash(size_t(m_address) * 2, data.data(), n)
                                  : m_chip.readEeprom(m_address, data.data(), n);
            m_address += uint32_t(flash ? n / 2 : n);
            if (!ok) {
                a[1] = statusFailed;
                break;
            }
            // A read answer is command, status, the data, then a second ok status.
            a.insert(a.end(), data.begin(), data.end());
            a.push_back(statusOk);
            break;
        }
        case 0x17:  // program fuse
        case 0x19:  // program lock
            if (needs(5) && target()) {
                // The byte the controller shifts back is ignored; the answer is command, ok, ok.
                m_chip.spiTransfer({body[1], body[2], body[3], body[4]});
                a.push_back(statusOk);
            }
            break;
        case 0x18:  // read fuse
        case 0x1A:  // read lock
        case 0x1B:  // read signature
        case 0x1C:  // read oscillator calibration: returnIndex, instruction
            if (needs(6) && target()) {
                // body[1] is the return index and body[2..5] the instruction.
                a.push_back(transferByte(&body[2], body[1]));
                a.push_back(statusOk);
            }
            break;
        case 0x1D: {  // multi-byte SPI: numTx, numRx, rxStart, bytes to send
            if (!needs(4) || !target()) break;
            const size_t numTx = body[1], numRx = body[2], rxStart = body[3];
            if (body.size() != 4 + numTx) {
                a[1] = statusFailed;
                break;
            }
            // The controller understands whole four-byte instructions; bytes
            // past the last whole one are clocked out as FF.
            std::vector<uint8_t> shifted(std::max(numTx, rxStart + numRx), 0xFF);
            for (size_t i = 0; i + 4 <= numTx; i += 4) {
                const auto r =
                    m_chip.spiTransfer({body[4 + i], body[5 + i], body[6 + i], body[7 + i]});
                std::copy(r.begin(), r.end(), shifted.begin() + i);
            }
            a.insert(a.end(), shifted.begin() + rxStart, shifted.begin() + rxStart + numRx);
            a.push_back(statusOk);
            break;
        }
        default:
            // The answer echoes the command with the unknown-command status.
            a[1] = statusUnknown;
            break;
    }
}

}  // namespace vorn::sim::avr
