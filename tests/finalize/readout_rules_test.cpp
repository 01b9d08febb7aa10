/*
 * Checks the pure readout helpers with fixed inputs: how a board reply is cut down to its text,
 * which FPGA texts count as blank, how versions are printed, and the fixed scan core names.
 */
#include <gtest/gtest.h>

#include "finalize/readout_rules.h"

namespace vorn::finalize {
namespace {

// Each case is a raw reply, a mark and the expected cut. The character right after the mark is
// skipped, and the cut ends at "]" or "\r". Without the mark, the cut starts at the second
// character, so "254=3.6]" gives "54=3.6". A "]" before the mark, a mark at the end, or an empty
// reply gives "".
TEST(ReadoutRules, CutReply) {
    struct Case {
        const char* name;
        const char* reply;
        char mark;
        const char* cut;
    };
    const Case cases[] = {
        {"firmware name", "254=3.62 [Vorn5 organ firmware, Vorn5 Std]\r", ',', "Vorn5 Std"},
        {"fpga text", "3=1 [ 5A2C0017]\r", '[', "5A2C0017"},
        {"blank fpga", "3=0 [ FFFFFFFF]\r", '[', "FFFFFFFF"},
        {"the character after the mark is skipped", "3=1 [x5A2C0017]\r", '[', "5A2C0017"},
        {"comma without ]", "254=3.6 [x, Vorn5 Std\r", ',', "Vorn5 Std"},
        {"no mark", "254=3.6]\r", ',', "54=3.6"},
        {"no mark, no ]", "254=3.6\r", ',', "54=3.6"},
        {"] before the mark", "3=1 ] [x\r", '[', ""},
        {"mark at the end", "3=1 [", '[', ""},
        {"empty reply", "", '[', ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cutReply(QLatin1String(c.reply), QLatin1Char(c.mark)), QLatin1String(c.cut)) << c.name;
}

// Only the exact upper-case eight-character texts count as blank; lower case, empty, shorter and
// longer texts do not.
TEST(ReadoutRules, FpgaNeedsUpdateOnlyForTheTwoBlankTexts) {
    EXPECT_TRUE(fpgaTextNeedsUpdate("00000000"));
    EXPECT_TRUE(fpgaTextNeedsUpdate("FFFFFFFF"));
    for (const char* t : {"", "0000000000", "ffffffff", "5A2C0017", "0000000"})
        EXPECT_FALSE(fpgaTextNeedsUpdate(QLatin1String(t))) << t;
}

// Trailing zeros are dropped and the decimal mark is always a point: 3.6 prints as "3.6", 0 as
// "0".
TEST(ReadoutRules, VersionsAreWrittenShortWithAPoint) {
    EXPECT_EQ(formatVersion(0), "0");
    EXPECT_EQ(formatVersion(3.62), "3.62");
    EXPECT_EQ(formatVersion(3.6), "3.6");
    EXPECT_EQ(formatVersion(-999), "-999");
}

// Index 8 is the dashed entry and index 9 is "Update ALL", so the readout tests can name combo
// indexes by text.
TEST(ReadoutRules, ScanCoreNames) {
    EXPECT_STREQ(scanCoreNames[0], "OrganScan61");
    EXPECT_STREQ(scanCoreNames[8], "--------------");
    EXPECT_STREQ(scanCoreNames[9], "Update ALL");
}

}  // namespace
}  // namespace vorn::finalize
