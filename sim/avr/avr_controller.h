#pragma once
// The board's ATmega644P as its programmers see it: flash, EEPROM, the three
// fuse bytes, the lock byte and the signature. Both simulated programming
// paths (the boot loader on the board's port and the ISP programmer on a port
// of its own) work on one object of this class, so a test can write through
// one path and read through the other, or read the memories directly.
//
// Not thread-safe: whoever serves the programmers feeds them from one thread
// and lets tests look only while nothing is being fed.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vorn::sim::avr {

enum class Fuse { Low, High, Extended };

class AvrController {
  public:
    static constexpr size_t flashSize = 65536;
    static constexpr size_t flashPageSize = 256;
    static constexpr size_t eepromSize = 2048;
    static constexpr size_t eepromPageSize = 8;
    static constexpr std::array<uint8_t, 3> signatureM644p{0x1E, 0x96, 0x0A};

    // As the chip leaves the factory: memories erased, internal 8 MHz clock
    // divided by 8 (low 62), JTAG and SPI on, EEPROM not kept over an erase
    // (high 99), brown-out off (extended FF), no lock (FF).
    static constexpr uint8_t factoryLowFuse = 0x62;
    static constexpr uint8_t factoryHighFuse = 0x99;
    static constexpr uint8_t factoryExtendedFuse = 0xFF;
    static constexpr uint8_t factoryLock = 0xFF;

    // Bits the silicon does not have read back as 1, whatever was written:
    // the extended fuse has only BODLEVEL2..0, the lock byte only six bits.
    static constexpr uint8_t extendedFuseUnused = 0xF8;
    static constexpr uint8_t lockUnused = 0xC0;

    // High fuse bit 3, programmed (0): the EEPROM survives a chip erase.
    static constexpr uint8_t eesaveBit = 0x08;

    AvrController();

    // ---- memories, for tests and the programmers ------------------------------
    std::vector<uint8_t>& flash() { return m_flash; }
    const std::vector<uint8_t>& flash() const { return m_flash; }
    std::vector<uint8_t>& eeprom() { return m_eeprom; }
    const std::vector<uint8_t>& eeprom() const { return m_eeprom; }

    uint8_t fuse(Fuse which) const;
    // Stores the byte as the chip would read it back (unused bits set).
    void setFuse(Fuse which, uint8_t value);
    uint8_t lockBits() const { return m_lock; }
    // Sets the lock byte outright (a test's shortcut; see programLock).
    void setLockBits(uint8_t value) { m_lock = value | lockUnused; }

    const std::array<uint8_t, 3>& signature() const { return m_signature; }
    // The wrong-signature knob: another part, or a chip reading all zeros.
    void setSignature(const std::array<uint8_t, 3>& sig) { m_signature = sig; }

    // ---- what the chip does ---------------------------------------------------
    // Chip erase over ISP: flash to FF, the lock byte back to FF, the EEPROM to
    // FF unless EESAVE is programmed. Fuses stay.
    void chipErase();
    // What a boot loader can do: flash to FF. It cannot reach fuses or lock
    // bits, and it leaves the EEPROM alone.
    void eraseFlash();
    // Lock bits can only be programmed (1 to 0); only a chip erase clears them.
    void programLock(uint8_t value);

    bool keepsEepromOnErase() const { return (fuse(Fuse::High) & eesaveBit) == 0; }

    // One four-byte serial programming instruction as the ISP interface
    // shifts it: what the chip shifts back (the second byte echoes the
    // first, the third the second; reads answer in the fourth). Covers the
    // instructions the ATmega644P knows: program enable, chip erase,
    // signature, calibration, fuse and lock read/write, flash and EEPROM
    // byte read, EEPROM byte write. Page-load instructions are accepted and
    // ignored here: the programmers write whole pages with writeFlash.
    // Anything else reads back FF.
    std::array<uint8_t, 4> spiTransfer(const std::array<uint8_t, 4>& in);

    // Block access with bounds checks; false when any byte lies outside.
    // A flash write can only clear bits unless `pageErased`: the ISP path
    // relies on a preceding chip erase, a boot loader erases each page first.
    bool writeFlash(size_t byteAddress, const uint8_t* data, size_t n, bool pageErased);
    bool readFlash(size_t byteAddress, uint8_t* data, size_t n) const;
    bool writeEeprom(size_t byteAddress, const uint8_t* data, size_t n);
    bool readEeprom(size_t byteAddress, uint8_t* data, size_t n) const;

    // How often each kind of erase ran: lets tests tell that avrdude erased.
    int chipEraseCount() const { return m_chipErases; }
    int flashEraseCount() const { return m_flashErases; }

  private:
    std::vector<uint8_t> m_flash;
    std::vector<uint8_t> m_eeprom;
    uint8_t m_lowFuse = factoryLowFuse;
    uint8_t m_highFuse = factoryHighFuse;
    uint8_t m_extendedFuse = factoryExtendedFuse;
    uint8_t m_lock = factoryLock;
    uint8_t m_osccal = 0xA5;
    std::array<uint8_t, 3> m_signature = signatureM644p;
    int m_chipErases = 0;
    int m_flashErases = 0;
};

}  // namespace vorn::sim::avr
