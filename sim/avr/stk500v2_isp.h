#pragma once
// An in-system programmer as avrdude's "stk500v2" programmer meets it
// (STK500 protocol version 2), wired to the board's controller.
//
// Frames both ways: 1B, sequence number, body length (big-endian), 0E, body,
// XOR checksum of everything before it. Answers carry the request's sequence
// number; their body is the command, a status (00 ok, C0 failed, C9 unknown
// command) and data. A frame with a bad checksum is answered B0 C1; a frame
// longer than the programmer's buffer is dropped unanswered.
//
// Commands: 01 sign-on ("STK500_2"), 02 set / 03 get parameter, 06 load
// address (big-endian; flash in words, EEPROM in bytes; moves on after each
// block), 10 enter / 11 leave programming mode, 12 chip erase, 13/14 program
// / read flash, 15/16 program / read EEPROM, 17/18 program / read fuse,
// 19/1A program / read lock, 1B read signature, 1C read oscillator
// calibration, 1D multi-byte SPI. Everything that reaches the target fails
// (C0) outside programming mode.
//
// Flash is written as the chip does over ISP: bits only go from 1 to 0, so a
// flash write without a chip erase first leaves a mixture, as on the bench.
//
// Knobs for what goes wrong in the field: a programmer that answers nothing
// (unplugged, wrong port), and a target that does not answer (no power, the
// programming jumper not set): enter programming mode then fails with C0.
// The wrong-signature knob belongs to the controller (setSignature).

#include <array>
#include <map>

#include "sim/avr/avr_controller.h"
#include "sim/avr/programming_peer.h"

namespace vorn::sim::avr {

class Stk500v2Isp : public ProgrammingPeer {
  public:
    // The largest body the programmer buffers (command 13 with a 256-byte
    // page needs 266).
    static constexpr size_t maxBody = 275;

    explicit Stk500v2Isp(AvrController& chip);

    using ProgrammingPeer::feed;
    void feed(const uint8_t* data, size_t n, std::vector<uint8_t>& out) override;
    void restartLink() override;

    void setSilent(bool silent) { m_silent = silent; }
    void setTargetAnswers(bool answers) { m_targetAnswers = answers; }

    // For tests.
    bool inProgrammingMode() const { return m_progMode; }
    uint32_t address() const { return m_address; }
    uint8_t parameter(uint8_t id) const;
    int framesReceived() const { return m_frames; }
    int checksumErrors() const { return m_checksumErrors; }

  private:
    enum class State { Start, Sequence, LengthHigh, LengthLow, Token, Body, Checksum };

    void execute(std::vector<uint8_t>& body);
    void sendFrame(const std::vector<uint8_t>& body, std::vector<uint8_t>& out) const;
    uint8_t transferByte(const uint8_t* cmd, uint8_t returnIndex);

    AvrController& m_chip;
    State m_state = State::Start;
    uint8_t m_sequence = 0;
    size_t m_length = 0;
    uint8_t m_checksum = 0;
    std::vector<uint8_t> m_body;
    std::vector<uint8_t> m_answer;

    std::map<uint8_t, uint8_t> m_params;
    uint32_t m_address = 0;
    bool m_progMode = false;
    bool m_silent = false;
    bool m_targetAnswers = true;
    int m_frames = 0;
    int m_checksumErrors = 0;
};

}  // namespace vorn::sim::avr
