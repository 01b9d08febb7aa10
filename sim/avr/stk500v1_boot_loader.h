#pragma once
// The board's boot loader as avrdude's "stk500v1" programmer meets it at
// 57600 baud (STK500 protocol version 1). Each command is a command byte,
// its fixed arguments and the end byte 20; each answer is 14 (in sync),
// data, 10 (ok). A command whose end byte is wrong is answered 15 (not in
// sync) and forgotten, and an end byte where a command should start is
// ignored, so avrdude's re-sync (30 20) finds the command boundary again.
//
// What it knows:
//   30 sync, 31 sign-on ("AVR STK"), 40 set / 41 get parameter, 42 set device
//   (20 bytes), 45 set device extended (its length in the first byte),
//   50 enter / 51 leave programming mode, 52 chip erase, 55 load address
//   (little-endian; flash in words, EEPROM in bytes), 56 universal (four ISP
//   bytes), 64 program page / 74 read page (length big-endian, then 'F' or
//   'E'), 75 read signature. Anything else with an end byte: 12 (unknown).
//
// As a boot loader it reads the signature, fuses and lock bits through the
// universal command but cannot write them; its chip erase (universal AC 80
// or command 52) clears the flash and leaves the EEPROM, fuses and lock bits
// alone. Pages are erased before they are written. The load address moves
// on by the length of each page written or read.
//
// After 51 (leave programming mode) has been answered the boot loader is
// finished: the board starts its firmware and the port speaks the line
// protocol again. It keeps no clock: a boot loader that gives up after a
// silence is the port owner's business.

#include "sim/avr/avr_controller.h"
#include "sim/avr/programming_peer.h"

namespace vorn::sim::avr {

class Stk500v1BootLoader : public ProgrammingPeer {
  public:
    // Versions reported for parameters 81/82; avrdude sends a five-byte
    // extended device record from software version 1.10 on.
    static constexpr uint8_t swMajor = 0x02;
    static constexpr uint8_t swMinor = 0x10;
    // The largest page the boot loader buffers; a longer 64 is refused.
    static constexpr size_t maxPage = 256;

    explicit Stk500v1BootLoader(AvrController& chip) : m_chip(chip) {}

    using ProgrammingPeer::feed;
    void feed(const uint8_t* data, size_t n, std::vector<uint8_t>& out) override;
    bool finished() const override { return m_finished; }
    void restartLink() override { m_command.clear(); }

    // For tests: programming mode entered and not yet left, the last load
    // address as sent (words for flash, bytes for EEPROM).
    bool inProgrammingMode() const { return m_progMode; }
    uint16_t address() const { return m_address; }

  private:
    // Bytes still expected after the command byte and those seen so far,
    // before the end byte; -1 while the length is not known yet.
    long argumentsNeeded() const;
    void execute(std::vector<uint8_t>& out);
    uint8_t universal(const uint8_t* isp);

    AvrController& m_chip;
    std::vector<uint8_t> m_command;  // command byte and arguments so far
    uint16_t m_address = 0;
    bool m_progMode = false;
    bool m_finished = false;
};

}  // namespace vorn::sim::avr
