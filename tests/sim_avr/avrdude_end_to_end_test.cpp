// The real avrdude against the simulated boot loader and ISP programmer on
// pseudo-terminals: what an operator's run leaves in the controller, and
// what avrdude says when the programmer or target lets it down.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>

#include "tests/sim_avr/pty_peer.h"
#include "sim/avr/intel_hex.h"
#include "sim/avr/stk500v1_boot_loader.h"
#include "sim/avr/stk500v2_isp.h"

using namespace vorn::sim::avr;
using namespace vorn::sim::avr::test;

namespace {

// Each avrdude run here takes a second or two; this only catches a hang.
constexpr double runLimitSeconds = 60;

bool contains(const std::string& text, const std::string& what) {
    return text.find(what) != std::string::npos;
}

// Where two memories first differ, for a failure message that fits a line.
std::string firstDifference(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want) {
    // A size mismatch is reported first, because std::mismatch below walks got and reads want at
    // the same offsets, so want must be at least as long as got.
    if (got.size() != want.size())
        return "sizes " + std::to_string(got.size()) + " and " + std::to_string(want.size());
    // With equal sizes, g reaching got.end() means every byte matched; otherwise g and w point at
    // the first differing pair.
    const auto [g, w] = std::mismatch(got.begin(), got.end(), want.begin());
    if (g == got.end()) return "none";
    char text[64];
    // The offset is padded to five hex digits. For example, 0x12 found at byte 0x100 where 0xFF
    // was wanted reads "at 0x00100: 12, expected FF".
    std::snprintf(text, sizeof text, "at 0x%05zX: %02X, expected %02X", size_t(g - got.begin()), *g,
                  *w);
    return text;
}

// True when seq appears as one contiguous run anywhere in the stream, which lets a test find a
// whole command among the bytes the programmer received.
bool containsSequence(const std::vector<uint8_t>& stream, const std::vector<uint8_t>& seq) {
    return std::search(stream.begin(), stream.end(), seq.begin(), seq.end()) != stream.end();
}

// Each test gets a fresh temporary folder holding the two HEX files, a controller already filled
// with older firmware, and flashBefore, a copy of that flash used to prove nothing was written.
class Avrdude : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal assertion in SetUp skips the test body, so a machine without avrdude fails each
        // test here at once instead of running them.
        ASSERT_FALSE(avrdudePath().empty())
            << "avrdude is not installed: run scripts/install-deps.sh";
        ASSERT_FALSE(dir.path().empty());

        // Firmware: two whole pages at the start and a page the image only
        // partly covers (avrdude reads that one first to keep its rest).
        for (uint32_t a = 0; a < 0x200; ++a) flashImage.bytes[a] = uint8_t(a * 7 + 3);
        // These 71 bytes, 0x1F80 to 0x1FC6, end partway through a page, so the rest of that page
        // must come from what the chip already holds.
        for (uint32_t a = 0x1F80; a < 0x1FC7; ++a) flashImage.bytes[a] = uint8_t(a ^ 0x5A);
        // The EEPROM image covers the first 32 cells and the eight cells just below 0x800.
        for (uint32_t a = 0; a < 0x20; ++a) eepromImage.bytes[a] = uint8_t(0xA0 + a);
        for (uint32_t a = 0x7F8; a < 0x800; ++a) eepromImage.bytes[a] = uint8_t(a);
        std::string error;
        // The file names contain a space, so each path must reach avrdude as a single argv entry;
        // runAvrdude passes arguments without a shell.
        ASSERT_TRUE(writeIntelHexFile(dir.file("vorn fw.hex"), flashImage, error)) << error;
        ASSERT_TRUE(writeIntelHexFile(dir.file("vorn fw.eep"), eepromImage, error)) << error;

        // What was on the chip before: an old firmware everywhere, so that a
        // missing erase shows, and EEPROM cells the image does not cover.
        for (size_t a = 0; a < chip.flash().size(); ++a) chip.flash()[a] = uint8_t(a >> 3);
        // Address 0x100 lies outside both EEPROM ranges of the image, so expectedEeprom can show
        // whether the run kept this cell.
        chip.eeprom()[0x100] = 0x42;
        flashBefore = chip.flash();
    }

    // Index 3 is the programmer option in both argument builders (-cstk500v1 or -cstk500v2), so
    // args must have at least four entries.
    AvrdudeRun run(const std::vector<std::string>& args) {
        AvrdudeRun r = runAvrdude(args, dir.path(), runLimitSeconds);
        std::printf("avrdude %s: exit %d after %.2f s\n", args[3].c_str(), r.exitCode, r.seconds);
        return r;
    }

    // This builds the expected EEPROM: erased 0xFF cells, the 0x42 kept at 0x100, then each image
    // byte on top, so the image would win if it ever covered 0x100.
    std::vector<uint8_t> expectedEeprom() const {
        std::vector<uint8_t> e(AvrController::eepromSize, 0xFF);
        e[0x100] = 0x42;
        for (const auto& [a, v] : eepromImage.bytes) e[a] = v;
        return e;
    }

    TempDir dir;
    AvrController chip;
    HexImage flashImage, eepromImage;
    std::vector<uint8_t> flashBefore;
};

// The HEX paths are absolute under dir. The -e option asks for the flash erase that the boot
// loader test counts.
std::vector<std::string> bootLoaderArgs(const std::string& port, const std::string& dir) {
    return {"-C",
            "/etc/avrdude.conf",
            "-pm644p",
            "-cstk500v1",
            "-P",
            port,
            "-b57600",
            "-U",
            "flash:w:" + dir + "/vorn fw.hex:i",
            "-U",
            "eeprom:w:" + dir + "/vorn fw.eep:i",
            "-e"};
}

std::vector<std::string> ispArgs(const std::string& port, std::initializer_list<std::string> more) {
    std::vector<std::string> args{"-C", "/etc/avrdude.conf", "-pm644p", "-cstk500v2"};
    args.insert(args.end(), more.begin(), more.end());
    // -P and the port go in after the first four entries, so they follow the programmer option and
    // come before the caller's extras. Relative names in those extras resolve in the temporary
    // folder that runAvrdude makes avrdude's working directory.
    args.insert(args.begin() + 4, {"-P", port});
    return args;
}

}  // namespace

TEST_F(Avrdude, BootLoaderUpdateWritesFlashAndEeprom) {
    Stk500v1BootLoader loader(chip);
    PtyPeer port(loader);
    ASSERT_FALSE(port.path().empty()) << port.error();

    const AvrdudeRun r = run(bootLoaderArgs(port.path(), dir.path()));
    // The serving thread drives the controller, so it is stopped before any chip state is read.
    port.stop();
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // finished() is true only once avrdude has told the loader to leave programming mode.
    EXPECT_TRUE(loader.finished()) << "avrdude left programming mode";
    // GE rather than EQ: the check only needs at least one erase to have happened.
    EXPECT_GE(chip.flashEraseCount(), 1);
    EXPECT_EQ(firstDifference(chip.flash(), flashImage.toMemory(AvrController::flashSize)), "none");
    EXPECT_EQ(chip.eeprom(), expectedEeprom());
    // The boot loader cannot write fuses, so the high fuse keeps its factory value.
    EXPECT_EQ(chip.fuse(Fuse::High), AvrController::factoryHighFuse);
}

TEST_F(Avrdude, IspProbeFusesThenFlashEepromAndLock) {
    Stk500v2Isp isp(chip);
    PtyPeer port(isp);
    ASSERT_FALSE(port.path().empty()) << port.error();

    // The three runs of a production "AVR only", in order.
    const AvrdudeRun probe = run(ispArgs(port.path(), {"-B100", "-n", "-q", "-l", "avrdude.log"}));
    EXPECT_EQ(probe.exitCode, 0) << probe.output;
    const AvrdudeRun fuses =
        run(ispArgs(port.path(), {"-B100", "-V", "-q", "-U", "lfuse:w:0xf7:m", "-U",
                                  "hfuse:w:0xd2:m", "-U", "efuse:w:0xfc:m"}));
    EXPECT_EQ(fuses.exitCode, 0) << fuses.output;
    const AvrdudeRun flash =
        run(ispArgs(port.path(), {"-B2", "-U", "flash:w:vorn fw.hex:i", "-U",
                                  "eeprom:w:vorn fw.eep:i", "-U", "lock:w:0xef:m"}));
    EXPECT_EQ(flash.exitCode, 0) << flash.output;
    port.stop();

    EXPECT_EQ(chip.fuse(Fuse::Low), 0xF7);
    EXPECT_EQ(chip.fuse(Fuse::High), 0xD2);
    EXPECT_EQ(chip.fuse(Fuse::Extended), 0xFC);
    EXPECT_EQ(chip.lockBits(), 0xEF);
    // The erase count is kept across all three runs on the same chip, so only the flash run may
    // have erased.
    EXPECT_EQ(chip.chipEraseCount(), 1) << "avrdude erases before writing flash";
    EXPECT_EQ(firstDifference(chip.flash(), flashImage.toMemory(AvrController::flashSize)), "none");
    // High fuse D2 programs EESAVE, so the erase kept the cell outside the image.
    EXPECT_EQ(chip.eeprom(), expectedEeprom());

    // The bytes on the wire: the SCK periods asked for, the fuse and lock
    // instructions with the chip's missing bits set.
    const auto wire = port.received();
    // The checks expect -B100 to reach parameter 0x98 as 0x1E, and -B2 to reach it as 0x01.
    EXPECT_TRUE(containsSequence(wire, {0x02, 0x98, 0x1E})) << "-B100";
    EXPECT_TRUE(containsSequence(wire, {0x02, 0x98, 0x01})) << "-B2";
    EXPECT_TRUE(containsSequence(wire, {0x17, 0xAC, 0xA4, 0x00, 0xFC}));
    EXPECT_TRUE(containsSequence(wire, {0x19, 0xAC, 0xE0, 0x00, 0xEF}));
}

TEST_F(Avrdude, IspFailuresWriteNothingAndSayWhy) {
    // Every string in says must appear in the log, and none in doesNotSay may appear. When
    // targetAnswers is false, the ISP fails each command that needs the target.
    struct Case {
        const char* name;
        bool targetAnswers;
        std::array<uint8_t, 3> signature;
        std::vector<std::string> says;
        std::vector<std::string> doesNotSay;
    };
    const Case cases[] = {
        {"target not answering", false, AvrController::signatureM644p, {"failed"}, {}},
        {"another part",
         true,
         {0x1E, 0x95, 0x0F},
         {"expected signature for ATmega644P is 1E 96 0A"},
         {"failed"}},
        {"signature reads zero",
         true,
         {0x00, 0x00, 0x00},
         {"Invalid device signature", "expected signature for ATmega644P is 1E 96 0A"},
         {"failed"}},
    };
    // Each case builds its own controller, programmer and port, so nothing carries over from one
    // case to the next; the fixture's chip is not used here.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AvrController target;
        target.setSignature(c.signature);
        Stk500v2Isp isp(target);
        isp.setTargetAnswers(c.targetAnswers);
        PtyPeer port(isp);
        ASSERT_FALSE(port.path().empty()) << port.error();

        // The log from an earlier case is removed first, so a run that writes no log cannot pass
        // on stale text.
        std::remove(dir.file("avrdude.log").c_str());
        const AvrdudeRun probe =
            run(ispArgs(port.path(), {"-B100", "-n", "-q", "-l", "avrdude.log"}));
        port.stop();
        EXPECT_EQ(probe.exitCode, 1);
        std::string log;
        {
            std::ifstream in(dir.file("avrdude.log"));
            // A missing log leaves the text empty, and then every says check fails.
            log.assign(std::istreambuf_iterator<char>(in), {});
        }
        for (const auto& s : c.says)
            EXPECT_TRUE(contains(log, s)) << "missing \"" << s << "\" in:\n" << log;
        for (const auto& s : c.doesNotSay)
            EXPECT_FALSE(contains(log, s)) << "unexpected \"" << s << "\" in:\n" << log;
        // No "timeout" means the failure came from the programmer's answers, not from avrdude
        // waiting for them.
        EXPECT_FALSE(contains(log, "timeout")) << log;
        // The factory low fuse and a zero erase count show that the failed probe changed nothing
        // on the target.
        EXPECT_EQ(target.fuse(Fuse::Low), AvrController::factoryLowFuse);
        EXPECT_EQ(target.chipEraseCount(), 0);
    }
}

TEST_F(Avrdude, BootLoaderWithWrongSignatureStopsBeforeErasing) {
    // With an all-zero signature, avrdude has to stop at the signature check, so there is no flash
    // erase and the flash still equals flashBefore.
    chip.setSignature({0x00, 0x00, 0x00});
    Stk500v1BootLoader loader(chip);
    PtyPeer port(loader);
    ASSERT_FALSE(port.path().empty()) << port.error();

    const AvrdudeRun r = run(bootLoaderArgs(port.path(), dir.path()));
    port.stop();
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(contains(r.output, "Invalid device signature")) << r.output;
    EXPECT_EQ(chip.flashEraseCount(), 0);
    EXPECT_EQ(firstDifference(chip.flash(), flashBefore), "none");
}
