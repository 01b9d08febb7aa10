// HEX images are how tests hand firmware to avrdude and check what arrived.
#include <gtest/gtest.h>

#include "sim/avr/intel_hex.h"

using namespace vorn::sim::avr;

TEST(IntelHex, RoundTripKeepsGapsAndAddressesAbove64k) {
    HexImage image;
    image.put(0x0000, {0x0C, 0x94, 0x3E, 0x00});
    std::vector<uint8_t> run(40);
    for (size_t i = 0; i < run.size(); ++i) run[i] = uint8_t(i * 7 + 1);
    // The 40 bytes from 0xFE to 0x125 span three 16-byte rows of addresses.
    image.put(0x00FE, run);           // crosses a 16-byte record boundary
    image.put(0xFFFE, {1, 2, 3, 4});  // crosses into the next 64 KiB window
    image.put(0x2345A, {0xEE});

    const std::string text = formatIntelHex(image);
    // Data at 0x10000 and above needs the extended linear address record that selects the second
    // 64 KiB window.
    EXPECT_NE(text.find(":020000040001F9\r\n"), std::string::npos);
    // The file must end with the end-of-file record and CRLF: 11 characters plus 2 makes the 13.
    EXPECT_EQ(text.substr(text.size() - 13), ":00000001FF\r\n");

    HexImage back;
    std::string error;
    ASSERT_TRUE(parseIntelHex(text, back, error)) << error;
    // Comparing the address-to-byte maps, not filled memories, also checks that the gaps stay
    // absent.
    EXPECT_EQ(back.bytes, image.bytes);
}

TEST(IntelHex, ReadsWhatOtherToolsWrite) {
    // Lower-case digits, LF endings, a segment address and a start record.
    const std::string text =
        ":0400000001020304F2\n"
        ":020000021000EC\n"
        ":02000000aabb99\n"
        ":0400000300001234B3\n"
        ":00000001FF\n";
    HexImage image;
    std::string error;
    ASSERT_TRUE(parseIntelHex(text, image, error)) << error;
    // Six bytes: four from the first data record and two from the second. The segment and start
    // records add none.
    EXPECT_EQ(image.bytes.size(), 6u);
    // A segment address is multiplied by 16, so 0x1000 moves the next record's offset 0 to
    // 0x10000.
    EXPECT_EQ(image.bytes.at(0x10000), 0xAA);
    EXPECT_EQ(image.bytes.at(0x10001), 0xBB);
    const auto memory = image.toMemory(8);
    // toMemory(8) fills uncovered addresses with 0xFF and leaves out everything at 8 and above,
    // including the bytes at 0x10000.
    EXPECT_EQ(memory, (std::vector<uint8_t>{1, 2, 3, 4, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST(IntelHex, RefusesBrokenRecordsNamingTheLine) {
    struct Case {
        const char* name;
        std::string text;
        std::string says;
    };
    const Case cases[] = {
        {"checksum", ":0400000001020304F3\n", "line 1: checksum"},
        {"no colon", "0400000001020304F2\n", "line 1: not an Intel HEX record"},
        {"after end", ":00000001FF\n:0500000001020304F1\n", "line 2: record after the end"},
        {"short count", ":0400000001020304F2\n:05000000010203F2\n", "line 2: byte count"},
        {"not hex", ":04000000010203G4F2\n", "line 1: not a hexadecimal digit"},
        {"type", ":00000007F9\n", "line 1: unknown record type 7"},
    };
    // Each text must be refused, and the message must name both the line and the fault.
    for (const auto& c : cases) {
        HexImage image;
        std::string error;
        EXPECT_FALSE(parseIntelHex(c.text, image, error)) << c.name;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error;
    }
}
