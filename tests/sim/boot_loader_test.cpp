// The board's way into its boot loader and back, at the model: "9980=0", an
// STK500v1 session on the same line, and the firmware answering again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/board_model.h"
#include "sim/line_timing.h"

namespace vorn::sim {
namespace {

using Bytes = std::vector<uint8_t>;

// The board on its line: bytes go in at line pace, and an exchange takes
// every byte the board sends until it falls quiet.
class BoardLine {
  public:
    explicit BoardLine(const std::string& knobText = {}) : board(knobs(knobText)) {}

    Bytes exchange(const Bytes& in) {
        for (uint8_t b : in) board.receive(b, t += wireUs(1));
        lastInUs = t;
        Bytes out;
        answerUs.clear();
        auto& q = board.output();
        while (!q.empty()) {
            t = std::max(t, q.front().atUs);
            answerUs.push_back(q.front().atUs);
            out.push_back(q.front().b);
            q.pop_front();
        }
        return out;
    }
    std::string line(const std::string& text) {
        Bytes out = exchange(Bytes(text.begin(), text.end()));
        return std::string(out.begin(), out.end());
    }

    BoardModel board;
    uint64_t t = 1000;
    uint64_t lastInUs = 0;
    std::vector<uint64_t> answerUs;  // arrival time of each byte of the last answer

  private:
    static SimKnobs knobs(const std::string& text) {
        SimKnobs k;
        EXPECT_EQ(parseSimKnobs(text, k), "");
        return k;
    }
};

Bytes cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(BootLoader, TakesTheLineAfter9980AndHandsItBackWhenAvrdudeLeaves) {
    BoardLine wire;
    EXPECT_EQ(wire.line("wen=1\r77=5\r77=9\r"), "");  // 5 into the EEPROM, 9 in RAM only
    EXPECT_EQ(wire.line("9980=0\r"), "");
    ASSERT_TRUE(wire.board.inBootLoader());

    Bytes page(256);
    for (size_t i = 0; i < page.size(); ++i) page[i] = uint8_t(i * 13 + 1);
    struct Step {
        const char* what;
        Bytes send, answer;
    };
    const Step session[] = {
        {"sync", {0x30, 0x20}, {0x14, 0x10}},
        {"version", {0x41, 0x81, 0x20}, {0x14, 0x02, 0x10}},
        {"enter", {0x50, 0x20}, {0x14, 0x10}},
        {"signature", {0x56, 0x30, 0x00, 0x01, 0x00, 0x20}, {0x14, 0x96, 0x10}},
        {"erase", {0x56, 0xAC, 0x80, 0x00, 0x00, 0x20}, {0x14, 0x00, 0x10}},
        {"flash at byte 0x100", {0x55, 0x80, 0x00, 0x20}, {0x14, 0x10}},
        {"flash page", cat(cat({0x64, 0x01, 0x00, 0x46}, page), {0x20}), {0x14, 0x10}},
        {"eeprom at 0x10", {0x55, 0x10, 0x00, 0x20}, {0x14, 0x10}},
        {"eeprom page", {0x64, 0x00, 0x04, 0x45, 1, 2, 3, 4, 0x20}, {0x14, 0x10}},
        {"read back at 0x100", {0x55, 0x80, 0x00, 0x20}, {0x14, 0x10}},
        {"read page", {0x74, 0x01, 0x00, 0x46, 0x20}, cat(cat({0x14}, page), {0x10})},
    };
    for (const auto& s : session) EXPECT_EQ(wire.exchange(s.send), s.answer) << s.what;

    // The long answer comes at the board's line pace, right after the request.
    ASSERT_EQ(wire.answerUs.size(), 258u);
    EXPECT_GT(wire.answerUs.front(), wire.lastInUs);
    EXPECT_LT(wire.answerUs.front(), wire.lastInUs + 2 * wireUs(1));
    EXPECT_NEAR(double(wire.answerUs.back() - wire.answerUs.front()), double(wireUs(257)), 1.0);

    EXPECT_EQ(wire.exchange({0x51, 0x20}), (Bytes{0x14, 0x10}));
    EXPECT_FALSE(wire.board.inBootLoader());
    EXPECT_EQ(wire.board.bootLoaderRuns(), 1);

    // The firmware starts afresh: RAM values from the EEPROM.
    EXPECT_EQ(wire.line("253?\r"), "253=1 ready\r");
    EXPECT_EQ(wire.line("77?\r"), "77=5\r");

    const auto& chip = wire.board.controller();
    EXPECT_TRUE(std::equal(page.begin(), page.end(), chip.flash().begin() + 0x100));
    EXPECT_EQ(chip.flash()[0x00], 0xFF) << "erased";
    EXPECT_EQ(Bytes(chip.eeprom().begin() + 0x10, chip.eeprom().begin() + 0x14),
              (Bytes{1, 2, 3, 4}));
}

TEST(BootLoader, KnobsAndTheIspReset) {
    const Bytes readSignature1 = {0x56, 0x30, 0x00, 0x01, 0x00, 0x20};
    struct Case {
        const char* knobs;
        Bytes answer;  // to reading signature byte 1
    };
    const Case cases[] = {
        {"", {0x14, 0x96, 0x10}},
        {"wrong_signature=1", {0x14, 0x95, 0x10}},
        {"wrong_signature=2", {0x14, 0x00, 0x10}},
        {"silent", {}},
    };
    for (const auto& c : cases) {
        BoardLine wire(c.knobs);
        wire.line("9980=0\r");
        EXPECT_EQ(wire.exchange(readSignature1), c.answer) << c.knobs;
    }

    // A boot loader that hears nothing for boot_timeout starts the firmware.
    BoardLine waiting("boot_timeout=100");
    waiting.line("9980=0\r");
    waiting.board.advanceTo(waiting.t + 99000);
    EXPECT_TRUE(waiting.board.inBootLoader());
    EXPECT_EQ(waiting.board.nextEventUs(), waiting.lastInUs + 100001);
    waiting.board.advanceTo(waiting.t + 101000);
    EXPECT_FALSE(waiting.board.inBootLoader());
    waiting.t += 101000;
    EXPECT_EQ(waiting.line("253?\r"), "253=1 ready\r");

    // An ISP programmer holds the AVR in reset: deaf while held, and a fresh
    // start after, the boot loader forgotten.
    BoardLine held;
    held.line("9980=0\r");
    held.board.setHeldInReset(true);
    EXPECT_EQ(held.line("253?\r"), "");
    held.board.setHeldInReset(false);
    EXPECT_FALSE(held.board.inBootLoader());
    EXPECT_EQ(held.line("253?\r"), "253=1 ready\r");
    EXPECT_EQ(held.board.resetCount(), 1);
}

}  // namespace
}  // namespace vorn::sim
