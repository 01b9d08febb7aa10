// The chip rules the programmers rely on: what an erase keeps, the fuse and
// lock bits that do not exist, and the ISP instructions avrdude sends.
#include <gtest/gtest.h>

#include "sim/avr/avr_controller.h"

using namespace vorn::sim::avr;

// A fresh controller has both memories at all 0xFF, the fuse values below, lock bits at 0xFF, and
// the signature that the ISP read below also returns.
TEST(AvrController, FactoryState) {
    AvrController chip;
    EXPECT_EQ(chip.flash(), std::vector<uint8_t>(65536, 0xFF));
    EXPECT_EQ(chip.eeprom(), std::vector<uint8_t>(2048, 0xFF));
    EXPECT_EQ(chip.fuse(Fuse::Low), 0x62);
    EXPECT_EQ(chip.fuse(Fuse::High), 0x99);
    EXPECT_EQ(chip.fuse(Fuse::Extended), 0xFF);
    EXPECT_EQ(chip.lockBits(), 0xFF);
    EXPECT_EQ(chip.signature(), (std::array<uint8_t, 3>{0x1E, 0x96, 0x0A}));
}

TEST(AvrController, ChipEraseKeepsEepromOnlyWithEesaveProgrammed) {
    // 0x99 is the factory high fuse, and with it the EEPROM is erased along with the flash. 0xD2
    // keeps the EEPROM.
    for (const uint8_t high : {uint8_t(0x99), uint8_t(0xD2)}) {
        AvrController chip;
        chip.setFuse(Fuse::High, high);
        chip.flash()[0x1234] = 0x00;
        chip.eeprom()[7] = 0x42;
        // Locking first shows that the erase clears the lock bits as well.
        chip.programLock(0xEF);
        chip.chipErase();
        EXPECT_EQ(chip.flash()[0x1234], 0xFF);
        EXPECT_EQ(chip.lockBits(), 0xFF) << "an erase clears the lock bits";
        EXPECT_EQ(chip.fuse(Fuse::High), high) << "fuses survive";
        EXPECT_EQ(chip.eeprom()[7], high == 0xD2 ? 0x42 : 0xFF) << std::hex << int(high);
    }
}

TEST(AvrController, UnusedFuseAndLockBitsReadAsOne) {
    AvrController chip;
    chip.setFuse(Fuse::Extended, 0x04);
    // Unused bits come back set whatever is written, so 0x04 reads as 0xFC and lock 0x2F reads as
    // 0xEF.
    EXPECT_EQ(chip.fuse(Fuse::Extended), 0xFC);
    chip.programLock(0x2F);
    EXPECT_EQ(chip.lockBits(), 0xEF);
    // Lock bits only ever get programmed; going back needs an erase.
    chip.programLock(0xFF);
    // 0xFF programs nothing new, so bits already at 0 stay 0.
    EXPECT_EQ(chip.lockBits(), 0xEF);
}

TEST(AvrController, IspInstructions) {
    AvrController chip;
    chip.flash()[0x0200] = 0x11;
    chip.flash()[0x0201] = 0x22;
    chip.eeprom()[0x7FF] = 0x33;
    // Replies come back in the fourth byte of the four-byte exchange.
    auto read = [&](std::array<uint8_t, 4> in) { return chip.spiTransfer(in)[3]; };

    EXPECT_EQ(chip.spiTransfer({0xAC, 0x53, 0x00, 0x00})[2], 0x53) << "program enable echoes 53";
    EXPECT_EQ(read({0x30, 0x00, 0x00, 0x00}), 0x1E);
    // Byte 2 of the signature read picks the signature byte, from 0 to 2.
    EXPECT_EQ(read({0x30, 0x00, 0x01, 0x00}), 0x96);
    EXPECT_EQ(read({0x30, 0x00, 0x02, 0x00}), 0x0A);
    // Flash reads take a word address: word 0x100 is byte 0x200 (low, read with 0x20) and byte
    // 0x201 (high, read with 0x28).
    EXPECT_EQ(read({0x20, 0x01, 0x00, 0x00}), 0x11) << "flash low byte of word 0x100";
    EXPECT_EQ(read({0x28, 0x01, 0x00, 0x00}), 0x22) << "flash high byte";
    // EEPROM address 0x7FF is its last byte, 2047.
    EXPECT_EQ(read({0xA0, 0x07, 0xFF, 0x00}), 0x33);

    // Each fuse and the lock are written with AC and read back with the instruction that the
    // following lines pair with it.
    chip.spiTransfer({0xAC, 0xA0, 0x00, 0xF7});
    chip.spiTransfer({0xAC, 0xA8, 0x00, 0xD2});
    chip.spiTransfer({0xAC, 0xA4, 0x00, 0xFC});
    chip.spiTransfer({0xAC, 0xE0, 0x00, 0xEF});
    EXPECT_EQ(read({0x50, 0x00, 0x00, 0x00}), 0xF7);
    EXPECT_EQ(read({0x58, 0x08, 0x00, 0x00}), 0xD2);
    EXPECT_EQ(read({0x50, 0x08, 0x00, 0x00}), 0xFC);
    EXPECT_EQ(read({0x58, 0x00, 0x00, 0x00}), 0xEF);

    chip.spiTransfer({0xC0, 0x00, 0x10, 0x5A});
    EXPECT_EQ(chip.eeprom()[0x10], 0x5A);

    // The counter shows that the erase instruction took effect exactly once.
    chip.spiTransfer({0xAC, 0x80, 0x00, 0x00});
    EXPECT_EQ(chip.chipEraseCount(), 1);
    EXPECT_EQ(chip.flash()[0x0200], 0xFF);
    EXPECT_EQ(chip.eeprom()[0x10], 0x5A) << "high fuse D2 keeps the EEPROM";
}

TEST(AvrController, BlockAccessStaysInsideTheMemories) {
    AvrController chip;
    const uint8_t data[4] = {0x0F, 0xF0, 0x00, 0xFF};
    // 65532 + 4 ends exactly at 65536, the flash size, while starting one byte later overruns and
    // is refused.
    EXPECT_TRUE(chip.writeFlash(65532, data, 4, true));
    EXPECT_FALSE(chip.writeFlash(65533, data, 4, true));
    // 2045 + 4 = 2049, which runs past the 2048-byte EEPROM.
    EXPECT_FALSE(chip.writeEeprom(2045, data, 4));
    uint8_t back[4];
    // A start near SIZE_MAX must be refused even though start plus length wraps past zero.
    EXPECT_FALSE(chip.readFlash(SIZE_MAX - 1, back, 4));
    EXPECT_FALSE(chip.readEeprom(2048, back, 1));

    // Without an erase flash bits only go from 1 to 0.
    const uint8_t again[4] = {0xF0, 0xF0, 0xFF, 0x0F};
    // Traced: 0x0F&0xF0=0x00, 0xF0&0xF0=0xF0, 0x00&0xFF=0x00 and 0xFF&0x0F=0x0F, which are the
    // values read back.
    EXPECT_TRUE(chip.writeFlash(65532, again, 4, false));
    ASSERT_TRUE(chip.readFlash(65532, back, 4));
    EXPECT_EQ(std::vector<uint8_t>(back, back + 4), (std::vector<uint8_t>{0x00, 0xF0, 0x00, 0x0F}));
}
