// The ISP programmer against the frames avrdude's stk500v2 programmer sends.
#include <gtest/gtest.h>

#include <random>

#include "sim/avr/stk500v2_isp.h"

using namespace vorn::sim::avr;
using Bytes = std::vector<uint8_t>;

namespace {

Bytes frame(uint8_t seq, const Bytes& body) {
    Bytes f{0x1B, seq, uint8_t(body.size() >> 8), uint8_t(body.size()), 0x0E};
    f.insert(f.end(), body.begin(), body.end());
    uint8_t sum = 0;
    for (uint8_t b : f) sum ^= b;
    f.push_back(sum);
    return f;
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

Bytes pattern(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(seed + i * 29);
    return b;
}

const Bytes enterProgMode{0x10, 0xC8, 0x64, 0x19, 0x20, 0x00, 0x53, 0x03, 0xAC, 0x53, 0x00, 0x00};
const Bytes flashHeader{0x13, 0x01, 0x00, 0xA1, 0x06, 0x40, 0x4C, 0x20, 0xFF, 0xFF};
const Bytes eepromHeader{0x15, 0x00, 0x08, 0xC1, 0x0A, 0xC1, 0xC2, 0xA0, 0xFF, 0xFF};

class Isp : public ::testing::Test {
  protected:
    AvrController chip;
    Stk500v2Isp isp{chip};
    uint8_t seq = 0;

    // Sends one command; answers the body of the single answer frame, after
    // checking its framing, sequence number and checksum.
    Bytes ask(const Bytes& body) {
        ++seq;
        const Bytes answer = isp.feed(frame(seq, body));
        if (answer.size() < 6) {
            ADD_FAILURE() << "no answer frame to command " << std::hex << int(body[0]);
            return {};
        }
        EXPECT_EQ(answer[0], 0x1B);
        EXPECT_EQ(answer[1], seq);
        EXPECT_EQ(answer[4], 0x0E);
        const size_t len = (size_t(answer[2]) << 8) | answer[3];
        EXPECT_EQ(answer.size(), len + 6);
        uint8_t sum = 0;
        for (uint8_t b : answer) sum ^= b;
        EXPECT_EQ(sum, 0) << "checksum";
        return Bytes(answer.begin() + 5, answer.end() - 1);
    }
};

}  // namespace

TEST_F(Isp, SignOnParametersAndSignature) {
    EXPECT_EQ(ask({0x01}), (Bytes{0x01, 0x00, 0x08, 'S', 'T', 'K', '5', '0', '0', '_', '2'}));
    EXPECT_EQ(ask({0x02, 0x98, 0x1E}), (Bytes{0x02, 0x00}));
    EXPECT_EQ(ask({0x03, 0x98}), (Bytes{0x03, 0x00, 0x1E}));
    EXPECT_EQ(ask({0x02, 0x9E, 0x01}), (Bytes{0x02, 0x00}));
    EXPECT_EQ(ask(enterProgMode), (Bytes{0x10, 0x00}));
    EXPECT_TRUE(isp.inProgrammingMode());
    EXPECT_EQ(ask({0x1B, 0x04, 0x30, 0x00, 0x00, 0x00}), (Bytes{0x1B, 0x00, 0x1E, 0x00}));
    EXPECT_EQ(ask({0x1B, 0x04, 0x30, 0x00, 0x01, 0x00}), (Bytes{0x1B, 0x00, 0x96, 0x00}));
    EXPECT_EQ(ask({0x1B, 0x04, 0x30, 0x00, 0x02, 0x00}), (Bytes{0x1B, 0x00, 0x0A, 0x00}));
    EXPECT_EQ(ask({0x11, 0x01, 0x01}), (Bytes{0x11, 0x00}));
    EXPECT_FALSE(isp.inProgrammingMode());
}

TEST_F(Isp, FusesAndLockAsAvrdudeSendsThem) {
    ask(enterProgMode);
    // avrdude sets the bits the chip lacks: extended F8|value, lock C0|value.
    EXPECT_EQ(ask({0x17, 0xAC, 0xA0, 0x00, 0xF7}), (Bytes{0x17, 0x00, 0x00}));
    EXPECT_EQ(ask({0x17, 0xAC, 0xA8, 0x00, 0xD2}), (Bytes{0x17, 0x00, 0x00}));
    EXPECT_EQ(ask({0x17, 0xAC, 0xA4, 0x00, 0xFC}), (Bytes{0x17, 0x00, 0x00}));
    EXPECT_EQ(ask({0x19, 0xAC, 0xE0, 0x00, 0xEF}), (Bytes{0x19, 0x00, 0x00}));
    EXPECT_EQ(chip.fuse(Fuse::Low), 0xF7);
    EXPECT_EQ(chip.fuse(Fuse::High), 0xD2);
    EXPECT_EQ(chip.fuse(Fuse::Extended), 0xFC);
    EXPECT_EQ(chip.lockBits(), 0xEF);
    EXPECT_EQ(ask({0x18, 0x04, 0x50, 0x00, 0x00, 0x00}), (Bytes{0x18, 0x00, 0xF7, 0x00}));
    EXPECT_EQ(ask({0x18, 0x04, 0x58, 0x08, 0x00, 0x00}), (Bytes{0x18, 0x00, 0xD2, 0x00}));
    EXPECT_EQ(ask({0x18, 0x04, 0x50, 0x08, 0x00, 0x00}), (Bytes{0x18, 0x00, 0xFC, 0x00}));
    EXPECT_EQ(ask({0x1A, 0x04, 0x58, 0x00, 0x00, 0x00}), (Bytes{0x1A, 0x00, 0xEF, 0x00}));
}

TEST_F(Isp, FlashBlocksFollowEachOtherWithoutNewAddress) {
    ask(enterProgMode);
    EXPECT_EQ(ask({0x12, 0x37, 0x00, 0xAC, 0x80, 0x00, 0x00}), (Bytes{0x12, 0x00}));
    EXPECT_EQ(chip.chipEraseCount(), 1);
    const Bytes first = pattern(256, 1), second = pattern(256, 2);
    // Word address 0x80 is byte 0x100.
    EXPECT_EQ(ask({0x06, 0x00, 0x00, 0x00, 0x80}), (Bytes{0x06, 0x00}));
    EXPECT_EQ(ask(cat({flashHeader, first})), (Bytes{0x13, 0x00}));
    EXPECT_EQ(ask(cat({flashHeader, second})), (Bytes{0x13, 0x00}));
    EXPECT_EQ(isp.address(), 0x180u);
    EXPECT_EQ(Bytes(chip.flash().begin() + 0x100, chip.flash().begin() + 0x200), first);
    EXPECT_EQ(Bytes(chip.flash().begin() + 0x200, chip.flash().begin() + 0x300), second);

    ask({0x06, 0x00, 0x00, 0x00, 0x80});
    EXPECT_EQ(ask({0x14, 0x01, 0x00, 0x20}), cat({{0x14, 0x00}, first, {0x00}}));
    EXPECT_EQ(ask({0x14, 0x01, 0x00, 0x20}), cat({{0x14, 0x00}, second, {0x00}}));

    // Writing over it without an erase can only clear bits.
    ask({0x06, 0x00, 0x00, 0x00, 0x80});
    ask(cat({flashHeader, Bytes(256, 0x0F)}));
    EXPECT_EQ(chip.flash()[0x100], first[0] & 0x0F);
}

TEST_F(Isp, EepromUsesByteAddresses) {
    ask(enterProgMode);
    const Bytes eep = pattern(8, 7);
    ask({0x06, 0x00, 0x00, 0x00, 0x10});
    EXPECT_EQ(ask(cat({eepromHeader, eep})), (Bytes{0x15, 0x00}));
    EXPECT_EQ(Bytes(chip.eeprom().begin() + 0x10, chip.eeprom().begin() + 0x18), eep);
    EXPECT_EQ(isp.address(), 0x18u);
    ask({0x06, 0x00, 0x00, 0x00, 0x10});
    EXPECT_EQ(ask({0x16, 0x00, 0x08, 0xA0}), cat({{0x16, 0x00}, eep, {0x00}}));
    // Past the end of the EEPROM: failed, nothing written.
    ask({0x06, 0x00, 0x00, 0x07, 0xFC});
    EXPECT_EQ(ask(cat({eepromHeader, eep})), (Bytes{0x15, 0xC0}));
    EXPECT_EQ(chip.eeprom()[0x7FC], 0xFF);
}

TEST_F(Isp, TargetNotAnsweringFailsEveryTargetCommand) {
    isp.setTargetAnswers(false);
    EXPECT_EQ(ask({0x01})[1], 0x00) << "the programmer itself answers";
    EXPECT_EQ(ask(enterProgMode), (Bytes{0x10, 0xC0}));
    EXPECT_EQ(ask({0x1B, 0x04, 0x30, 0x00, 0x00, 0x00}), (Bytes{0x1B, 0xC0}));
    EXPECT_EQ(ask({0x17, 0xAC, 0xA0, 0x00, 0xF7}), (Bytes{0x17, 0xC0}));
    EXPECT_EQ(ask({0x12, 0x37, 0x00, 0xAC, 0x80, 0x00, 0x00}), (Bytes{0x12, 0xC0}));
    EXPECT_EQ(chip.fuse(Fuse::Low), 0x62);
    EXPECT_EQ(chip.chipEraseCount(), 0);
}

TEST_F(Isp, SilentProgrammerAnswersNothing) {
    isp.setSilent(true);
    EXPECT_TRUE(isp.feed(cat({frame(1, {0x01}), frame(2, enterProgMode)})).empty());
    EXPECT_EQ(isp.framesReceived(), 2);
}

TEST_F(Isp, FramingFaults) {
    // Bad checksum: B0 C1 with the request's sequence number.
    Bytes bad = frame(0x42, {0x01});
    bad.back() ^= 0x55;
    EXPECT_EQ(isp.feed(bad), frame(0x42, {0xB0, 0xC1}));
    EXPECT_EQ(isp.checksumErrors(), 1);

    // Unknown command.
    EXPECT_EQ(ask({0x7F, 0x01}), (Bytes{0x7F, 0xC9}));

    // A body longer than the buffer is dropped; the next frame is found.
    Bytes huge{0x1B, 0x07, 0x01, 0x20, 0x0E};
    EXPECT_TRUE(isp.feed(huge).empty());
    EXPECT_EQ(ask({0x01})[1], 0x00);

    // Noise between frames and a frame split into single bytes.
    ++seq;
    const Bytes request = cat({{0x00, 0xFF, 0x0E}, frame(seq, {0x03, 0x91})});
    Bytes answer;
    for (uint8_t b : request) isp.feed(&b, 1, answer);
    EXPECT_EQ(answer, frame(seq, {0x03, 0x00, 0x02}));

    // A half frame left by an aborted run is dropped when the port reopens.
    isp.feed(Bytes{0x1B, 0x09, 0x00, 0x05});
    isp.restartLink();
    EXPECT_EQ(ask({0x01})[1], 0x00);
}

TEST_F(Isp, ShortCommandsFailInsteadOfReadingPastTheFrame) {
    ask(enterProgMode);
    EXPECT_EQ(ask({0x06, 0x00}), (Bytes{0x06, 0xC0}));
    EXPECT_EQ(ask({0x18, 0x04}), (Bytes{0x18, 0xC0}));
    // A block whose length field disagrees with the data sent.
    EXPECT_EQ(ask(cat({flashHeader, Bytes(10, 0)})), (Bytes{0x13, 0xC0}));
}

TEST_F(Isp, MultiByteSpi) {
    ask(enterProgMode);
    // Read the signature's first byte and the low fuse in one go: rx bytes 3..
    const Bytes answer =
        ask({0x1D, 0x08, 0x05, 0x03, 0x30, 0x00, 0x00, 0x00, 0x50, 0x00, 0x00, 0x00});
    EXPECT_EQ(answer, (Bytes{0x1D, 0x00, 0x1E, 0xFF, 0x50, 0x00, 0x62, 0x00}));
}

TEST_F(Isp, LineNoiseNeverBreaksIt) {
    std::mt19937 random(11);
    Bytes noise(200000);
    for (auto& b : noise) b = uint8_t(random());
    // Now and then a frame start with a plausible length, so bodies get parsed.
    for (size_t i = 0; i + 5 < noise.size(); i += 997) {
        noise[i] = 0x1B;
        noise[i + 2] = 0x00;
        noise[i + 4] = 0x0E;
    }
    isp.feed(noise);
    isp.restartLink();
    EXPECT_EQ(ask({0x01})[1], 0x00);
}
