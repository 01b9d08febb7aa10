// The boot loader against the byte sequences avrdude's stk500v1 programmer
// sends at 57600 baud.
#include <gtest/gtest.h>

#include <random>

#include "sim/avr/stk500v1_boot_loader.h"

using namespace vorn::sim::avr;
using Bytes = std::vector<uint8_t>;

namespace {

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Byte i is seed + 13·i mod 256. Because 13 is odd, the 256 bytes of a page all differ, so a
// shifted or partial page shows.
Bytes pattern(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(seed + i * 13);
    return b;
}

// send feeds a whole buffer and returns the answer. Tests that slice the input call the
// three-argument feed directly.
class BootLoader : public ::testing::Test {
  protected:
    AvrController chip;
    Stk500v1BootLoader loader{chip};

    Bytes send(const Bytes& bytes) { return loader.feed(bytes); }
};

// This is the reply to an accepted command that returns no data; answers with data put it between
// the 0x14 and the 0x10.
const Bytes ok{0x14, 0x10};

// avrdude's opening for m644p, as it sends it.
const Bytes setDevice{0x42, 0x82, 0x00, 0x00, 0x01, 0x01, 0x01, 0x01, 0x03, 0xFF, 0xFF,
                      0xFF, 0xFF, 0x01, 0x00, 0x08, 0x00, 0x00, 0x01, 0x00, 0x00, 0x20};
const Bytes setDeviceExt{0x45, 0x05, 0x08, 0xD7, 0xA0, 0x01, 0x20};

}  // namespace

TEST_F(BootLoader, OpeningAndSignature) {
    EXPECT_EQ(send({0x30, 0x20}), ok);
    // Each parameter query answers one value between 0x14 and 0x10; even the unknown 0x98 gets
    // 0x00 instead of a failure.
    EXPECT_EQ(send({0x41, 0x81, 0x20}), (Bytes{0x14, 0x02, 0x10}));
    EXPECT_EQ(send({0x41, 0x82, 0x20}), (Bytes{0x14, 0x10, 0x10}));
    EXPECT_EQ(send({0x41, 0x98, 0x20}), (Bytes{0x14, 0x00, 0x10}))
        << "every parameter gets an answer";
    EXPECT_EQ(send(setDevice), ok);
    EXPECT_EQ(send(setDeviceExt), ok);
    EXPECT_EQ(send({0x45, 0x04, 0x08, 0xD7, 0xA0, 0x20}), ok) << "the older four-byte record";
    EXPECT_EQ(send({0x50, 0x20}), ok);
    EXPECT_TRUE(loader.inProgrammingMode());
    // Three signature reads in one buffer give three answers back to back. The third byte of each
    // read, 0, 1 or 2, selects the signature byte.
    EXPECT_EQ(send({0x56, 0x30, 0x00, 0x00, 0x00, 0x20, 0x56, 0x30, 0x00, 0x01, 0x00, 0x20, 0x56,
                    0x30, 0x00, 0x02, 0x00, 0x20}),
              (Bytes{0x14, 0x1E, 0x10, 0x14, 0x96, 0x10, 0x14, 0x0A, 0x10}));

    // Reads go straight to the controller, so changing its signature changes the very next answer.
    chip.setSignature({0x00, 0x00, 0x00});
    EXPECT_EQ(send({0x56, 0x30, 0x00, 0x00, 0x00, 0x20}), (Bytes{0x14, 0x00, 0x10}));
}

// The same session fed whole and fed byte by byte must give the same answers and the same flash,
// so the parser has to keep its state across feed calls.
TEST_F(BootLoader, AnswersDoNotDependOnHowTheBytesAreSliced) {
    const Bytes session = cat({{0x30, 0x20},
                               setDevice,
                               setDeviceExt,
                               {0x50, 0x20},
                               {0x55, 0x80, 0x00, 0x20},
                               {0x64, 0x01, 0x00, 0x46},
                               pattern(256, 3),
                               {0x20},
                               {0x74, 0x01, 0x00, 0x46, 0x20}});
    const Bytes whole = send(session);

    AvrController chip2;
    Stk500v1BootLoader byByte(chip2);
    Bytes sliced;
    for (uint8_t b : session) byByte.feed(&b, 1, sliced);
    EXPECT_EQ(sliced, whole);
    EXPECT_EQ(chip2.flash(), chip.flash());
}

TEST_F(BootLoader, FlashPagesUseWordAddressesAndEepromByteAddresses) {
    send({0x50, 0x20});
    // The address goes low byte first: 0x80, 0x00 is word 0x80, which is byte 0x100. The length
    // goes high byte first: 0x01, 0x00 is 256. Memory byte 0x46 sends the page to flash.
    const Bytes page = pattern(256, 1);
    // Byte 0x100 is word 0x80.
    EXPECT_EQ(send(cat({{0x55, 0x80, 0x00, 0x20}, {0x64, 0x01, 0x00, 0x46}, page, {0x20}})),
              cat({ok, ok}));
    EXPECT_EQ(Bytes(chip.flash().begin() + 0x100, chip.flash().begin() + 0x200), page);
    // The bytes on either side stay 0xFF: the write covered exactly 256 bytes.
    EXPECT_EQ(chip.flash()[0xFF], 0xFF);
    EXPECT_EQ(chip.flash()[0x200], 0xFF);

    // Pages are erased before they are written: a page can be rewritten.
    const Bytes again = pattern(256, 0x80);
    EXPECT_EQ(send(cat({{0x55, 0x80, 0x00, 0x20}, {0x64, 0x01, 0x00, 0x46}, again, {0x20}})),
              cat({ok, ok}));
    // A read answers 0x14, then the 256 stored bytes, then 0x10.
    EXPECT_EQ(send({0x55, 0x80, 0x00, 0x20, 0x74, 0x01, 0x00, 0x46, 0x20}),
              cat({ok, {0x14}, again, {0x10}}));

    const Bytes eep = pattern(8, 0x40);
    // Memory byte 0x45 selects EEPROM, whose address 0x10 is a byte address, so the eight bytes
    // land at 0x10 through 0x17.
    EXPECT_EQ(send(cat({{0x55, 0x10, 0x00, 0x20}, {0x64, 0x00, 0x08, 0x45}, eep, {0x20}})),
              cat({ok, ok}));
    EXPECT_EQ(Bytes(chip.eeprom().begin() + 0x10, chip.eeprom().begin() + 0x18), eep);
    EXPECT_EQ(send({0x55, 0x10, 0x00, 0x20, 0x74, 0x00, 0x08, 0x45, 0x20}),
              cat({ok, {0x14}, eep, {0x10}}));
}

TEST_F(BootLoader, AddressMovesOnAfterEachPage) {
    send({0x50, 0x20, 0x55, 0x00, 0x00, 0x20});
    const Bytes first = pattern(256, 5), second = pattern(256, 9);
    EXPECT_EQ(
        send(cat(
            {{0x64, 0x01, 0x00, 0x46}, first, {0x20}, {0x64, 0x01, 0x00, 0x46}, second, {0x20}})),
        cat({ok, ok}));
    // address() counts words. Two 256-byte pages from word 0 advance it by 0x80 each, giving
    // 0x100, and the second page sits at bytes 256 to 511.
    EXPECT_EQ(loader.address(), 0x100);
    EXPECT_EQ(Bytes(chip.flash().begin() + 256, chip.flash().begin() + 512), second);
}

TEST_F(BootLoader, EraseClearsFlashOnlyAndFuseWritesAreOutOfReach) {
    chip.flash()[0x4000] = 0x12;
    chip.eeprom()[3] = 0x34;
    send({0x50, 0x20});
    // The erase instruction answers 0x00, sets flash to 0xFF, leaves EEPROM alone and counts one
    // flash erase.
    EXPECT_EQ(send({0x56, 0xAC, 0x80, 0x00, 0x00, 0x20}), (Bytes{0x14, 0x00, 0x10}));
    EXPECT_EQ(chip.flash()[0x4000], 0xFF);
    EXPECT_EQ(chip.eeprom()[3], 0x34);
    EXPECT_EQ(chip.flashEraseCount(), 1);

    // Fuse and lock writes are answered as if accepted but change nothing: the low fuse stays 0x62
    // and the lock stays 0xFF.
    EXPECT_EQ(send({0x56, 0xAC, 0xA0, 0x00, 0xF7, 0x20}), (Bytes{0x14, 0x00, 0x10}));
    EXPECT_EQ(send({0x56, 0xAC, 0xE0, 0x00, 0xC0, 0x20}), (Bytes{0x14, 0x00, 0x10}));
    EXPECT_EQ(chip.fuse(Fuse::Low), 0x62);
    EXPECT_EQ(chip.lockBits(), 0xFF);
    EXPECT_EQ(send({0x56, 0x58, 0x08, 0x00, 0x00, 0x20}), (Bytes{0x14, 0x99, 0x10}))
        << "fuses can be read";
}

TEST_F(BootLoader, WrongEndByteLosesSyncUntilTheNextSync) {
    // 0x21 arrives where the end byte 0x20 belongs, so the answer is a lone 0x15 and the loader
    // does not enter programming mode.
    EXPECT_EQ(send({0x50, 0x21}), (Bytes{0x15}));
    EXPECT_FALSE(loader.inProgrammingMode());
    // A page whose end byte is wrong is not written.
    EXPECT_EQ(send(cat({{0x64, 0x00, 0x08, 0x46}, pattern(8, 1), {0x00}})), (Bytes{0x15}));
    EXPECT_EQ(chip.flash()[0], 0xFF);
    EXPECT_EQ(send({0x30, 0x20}), ok);
    // A lost end byte: the next sync is out of step once, then in step again.
    EXPECT_TRUE(send({0x30}).empty());
    // The second 0x30 arrives where the first command's end byte belongs, so the answer is 0x15
    // and the 0x20 after it produces nothing.
    EXPECT_EQ(send({0x30, 0x20}), (Bytes{0x15}));
    EXPECT_EQ(send({0x30, 0x20}), ok);
    // Unknown commands with an end byte are called unknown.
    EXPECT_EQ(send({0x99, 0x20}), (Bytes{0x12}));
}

TEST_F(BootLoader, RefusesPagesLongerThanItsBufferAndWritesOutsideTheChip) {
    // Length 0x0101 is 257 bytes, one more than a 256-byte page, and it is refused at once before
    // any data arrives.
    EXPECT_EQ(send({0x64, 0x01, 0x01}), (Bytes{0x15}));
    EXPECT_EQ(send({0x30, 0x20}), ok);
    // EEPROM page at byte 0x7FC reaches past 2048: failed, nothing written.
    EXPECT_EQ(
        send(cat({{0x55, 0xFC, 0x07, 0x20}, {0x64, 0x00, 0x08, 0x45}, pattern(8, 1), {0x20}})),
        cat({ok, {0x14, 0x11}}));
    EXPECT_EQ(chip.eeprom()[0x7FC], 0xFF);
}

TEST_F(BootLoader, FinishedAfterLeavingProgrammingMode) {
    send({0x50, 0x20});
    EXPECT_FALSE(loader.finished());
    // 0x51 leaves programming mode, and only that makes finished() true.
    EXPECT_EQ(send({0x51, 0x20}), ok);
    EXPECT_TRUE(loader.finished());
    EXPECT_TRUE(send({0x30, 0x20}).empty()) << "the firmware owns the port now";
}

TEST_F(BootLoader, LineNoiseNeverBreaksItAndSyncComesBack) {
    // A fixed seed makes the noise identical on every run.
    std::mt19937 random(7);
    Bytes noise(200000);
    for (auto& b : noise) {
        b = uint8_t(random());
        if (b == 0x51) b = 0x50;  // leaving programming mode would end the boot loader
    }
    send(noise);
    // avrdude's way back: sync until the answer is in sync again. The
    // longest command the noise can leave open is a 256-byte page.
    int tries = 0;
    // Each two-byte sync either completes a command the noise left open or brings the loader back
    // into step. 200 tries covers a 256-byte page two bytes at a time, which is 128 tries.
    while (send({0x30, 0x20}) != ok && ++tries < 200) {
    }
    EXPECT_LT(tries, 200);
    // One more sync must answer ok as well, so the loop cannot have stopped on a chance match.
    EXPECT_EQ(send({0x30, 0x20}), ok);
}
