// The production file check: patterns without regard to letter case, the ten
// entries in their order, what counts in the tally.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "tests/finalize/avr_files.h"
#include "finalize/production_files.h"

namespace vorn::finalize::test {
namespace {

// A pattern must cover the whole name, so a leftover suffix (core.dat.bak) or prefix (xvorn.hex)
// fails the match. '*' may match nothing (taper*.dat on taper.dat), '?' matches one character, and
// case is ignored on either side.
TEST(ProductionFiles, WildcardsMatchWithoutRegardToCase) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    };
    const Case cases[] = {
        {"vorn*.hex", "Vornmk3_std_b.hex", true}, {"vorn*.hex", "vorn.HEX", true},
        {"vorn*.hex", "Vornmk3_std_b.eep", false}, {"vorn*.hex", "xvorn.hex", false},
        {"fpga_*.bit", "FPGA_5A2C.BIT", true},      {"fpga_*.bit", "fpga.bit", false},
        {"*.dat", "core.dat", true},                {"*.dat", "core.dat.bak", false},
        {"taper*.dat", "taper.dat", true},          {"a?c", "abc", true},
        {"dsp_rev.bin", "DSP_Rev.Bin", true},       {"dsp_rev.bin", "dsp_rev.bin2", false},
        {"*a*b", "xaxxb", true},                    {"*a*b", "xaxxbc", false},
    };
    // SCOPED_TRACE tags any failing expectation with its pattern and name.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " / " + c.name);
        EXPECT_EQ(wildcardMatch(c.pattern, c.name), c.match);
    }
}

// Each test starts from a temporary folder holding the full set from writeProductionFiles, one
// firmware HEX and an empty avrdude.conf. It then removes files to make entries missing.
class ProductionFolder : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        writeProductionFiles(dir.path());
        writeFirmware(dir.path(), "Vornmk3_std_b.hex", makeFirmware(4, 1, 0));
        QFile conf(dir.filePath("avrdude.conf"));
        ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
    }
    // `systemConf`: the system's avrdude.conf (none by default here).
    ProductionFileCheck check(bool avrdude = true, const std::string& systemConf = {}) {
        // With avrdude false the avrdude entry is reported missing, even while the folder's
        // avrdude.conf exists.
        return checkProductionFolder(dir.path().toStdString(), avrdude, systemConf);
    }
    void remove(const char* name) { ASSERT_TRUE(QFile::remove(dir.filePath(name))); }
    QTemporaryDir dir;
};

TEST_F(ProductionFolder, AllPresent) {
    // With two names matching fpga_*.bit, the found line must name fpga_00000001.bit.
    QFile other(dir.filePath("fpga_00000001.bit"));  // sorts after the first
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    const ProductionFileCheck c = check();
    EXPECT_FALSE(c.anyMissing);
    // recorded counts only missing entries, so a complete folder leaves it at 0.
    EXPECT_EQ(c.recorded, 0);
    EXPECT_EQ(c.lines, (std::vector<std::string>{"Found FPGA BIT file: fpga_00000001.bit",
                                                 "Found firmware HEX file(s)"}));
}

TEST_F(ProductionFolder, MissingFilesInTableOrderCountedOnlyWhereRecorded) {
    // The files are removed out of table order, yet the lines come back in table order. The
    // firmware line stays a find between the errors.
    for (const char* name : {"fpga_5A2C0017.bit", "taper_levels4.dat", "dsp_rev.bin",
                             "taper_levels1.dat", "vorn_midi.dat"})
        remove(name);
    const ProductionFileCheck c = check();
    EXPECT_TRUE(c.anyMissing);
    EXPECT_EQ(c.lines, (std::vector<std::string>{
                           "##### Error: Missing FPGA file", "Found firmware HEX file(s)",
                           "##### Error: Missing file dsp_rev.bin",
                           "##### Error: Missing file vorn_midi.dat",
                           "##### Error: Missing file taper_levels1.dat",
                           "##### Error: Missing file taper_levels4.dat"}));
    EXPECT_EQ(c.recorded, 3);  // not dsp_rev.bin, not taper_levels1.dat
}

TEST_F(ProductionFolder, AvrdudeAndItsConfigurationAreOneEntry) {
    const std::string line = "##### Error: Missing file AVRdude.exe";
    // Missing avrdude and a missing configuration give the same line. expected then names
    // avrdude.conf, or avrdude when a system configuration exists.
    EXPECT_EQ(check(false).lines.back(), line);
    remove("avrdude.conf");
    ProductionFileCheck c = check();
    EXPECT_EQ(c.lines.back(), line);
    EXPECT_EQ(c.expected.back(), "avrdude.conf");
    EXPECT_EQ(c.recorded, 1);
    // The system's configuration stands in for a missing one of the folder.
    const QString system = dir.filePath("system.conf");
    QFile(system).open(QIODevice::WriteOnly);
    // An existing system configuration makes up for the folder's, so nothing is missing.
    EXPECT_FALSE(check(true, system.toStdString()).anyMissing);
    EXPECT_EQ(check(false, system.toStdString()).expected.back(), "avrdude");
    // avrdude is told "avrdude.conf": another spelling would not be found.
    QFile upper(dir.filePath("AVRDUDE.CONF"));
    ASSERT_TRUE(upper.open(QIODevice::WriteOnly));
    EXPECT_EQ(check().lines.back(), line);

    remove("Vornmk3_std_b.hex");
    // Without the HEX file the firmware line becomes an error, placed between the FPGA find and
    // the avrdude error.
    EXPECT_EQ(check(false).lines, (std::vector<std::string>{
                                      "Found FPGA BIT file: fpga_5A2C0017.bit",
                                      "##### Error: Missing firmware HEX file(s)", line}));
}

TEST_F(ProductionFolder, AFolderThatIsNotThereMissesEverything) {
    const ProductionFileCheck c =
        checkProductionFolder(dir.filePath("none").toStdString(), true, "");
    // Ten lines with 8 recorded: every entry is counted except dsp_rev.bin and taper_levels1.dat,
    // the two the earlier test leaves uncounted.
    EXPECT_EQ(c.lines.size(), 10u);
    EXPECT_EQ(c.recorded, 8);
    // Each line with the name or pattern it looked for.
    EXPECT_EQ(c.expected, (std::vector<std::string>{
                              "fpga_*.bit", "vorn*.hex", "avrdude.conf", "dsp_rev.bin",
                              "vorn_midi.dat", "fir_coeff.dat", "taper_levels1.dat",
                              "taper_levels2.dat", "taper_levels3.dat", "taper_levels4.dat"}));
}

}  // namespace
}  // namespace vorn::finalize::test
