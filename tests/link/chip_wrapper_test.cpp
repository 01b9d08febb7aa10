// The chip wrapper's contract with its callers: driver values of the
// enumerations, fixed misuse messages, and the device list's allocation rules.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "link/ftdi/ftdi_chip.h"
#include "link/vorn_com.h"
#include "link/wire_trace.h"
#include "tests/link/wire_driver.h"

namespace vorn {
namespace {

// Fixture for the chip wrapper under virtual time: `wire` keeps a plain pointer to the scripted
// driver that the link takes as a unique_ptr, so tests can script its answers and read back what
// the chip sent it.
class ChipTest : public ::testing::Test {
protected:
    Link link;
    void SetUp() override {
        setHost(&clock);
        wire = new test::WireDriver;
        link.bindDriver(std::unique_ptr<Driver>(wire));
    }
    // Undoes SetUp in reverse order: the driver is unbound while the virtual host is still
    // installed, and only then is the host cleared.
    void TearDown() override {
        link.unbindDriver();
        setHost(nullptr);
    }
    VirtualTimeHost clock;
    test::WireDriver* wire = nullptr;
};

// Returns the message of a ChipError thrown by `f`. If nothing is thrown, it returns "(nothing
// raised)" so that a missing throw shows up as a text mismatch in EXPECT_EQ. Any other exception
// type escapes and fails the test.
std::string raisedBy(const std::function<void()>& f) {
    try {
        f();
    } catch (const ChipError& e) {
        return e.what();
    }
    return "(nothing raised)";
}

// Each case casts an out-of-range integer into an enumeration. The three data-characteristics
// cases show that word length is checked first, then stop bits, then parity, and only the first
// bad argument is named.
TEST_F(ChipTest, MisuseRaisesTheFixedTexts) {
    tftdichip chip(link.driver());
    ASSERT_TRUE(chip.openDeviceBySerial("WIRE0"));
    struct Case {
        const char* expected;
        std::function<void()> call;
    } cases[] = {
        {"tftdichip.setBaudRate: Invalid baud rate", [&] { chip.setBaudRate(fBaudRate(14)); }},
        {"tftdichip.setBaudRate: Invalid baud rate", [&] { chip.setBaudRate(fBaudRate(-1)); }},
        {"tftdichip.setDataCharacteristics: Invalid wordLength",
         [&] { chip.setDataCharacteristics(fWordLength(2), fStopBits(9), fParity(9)); }},
        {"tftdichip.setDataCharacteristics: Invalid stopBits",
         [&] { chip.setDataCharacteristics(fBits8, fStopBits(2), fParity(9)); }},
        {"tftdichip.setDataCharacteristics: Invalid parity",
         [&] { chip.setDataCharacteristics(fBits7, fStopBits2, fParity(5)); }},
        {"tftdichip.setFlowControl: Invalid flowcontrol", [&] { chip.setFlowControl(fFlowControl(4), 0, 0); }},
        {"tftdichip.purgeQueue: Invalid queue", [&] { chip.purgeQueue(fQueue(3)); }},
        {"tftdichip.openDeviceBySerial: Already open", [&] { chip.openDeviceBySerial("WIRE0"); }},
        {"tftdichip.openDeviceByDescription: Already open", [&] { chip.openDeviceByDescription("x"); }},
    };
    // A second open of an already-open chip must raise. The refusal must not close the device,
    // which the receive-queue status call then proves still answers.
    for (auto& c : cases) EXPECT_EQ(raisedBy(c.call), c.expected);
    // The open device survived the refused second open.
    EXPECT_TRUE(chip.fconnected);
    int32_t waiting = -1;
    EXPECT_TRUE(chip.getReceiveQueueStatus(waiting));
    chip.closeDevice();
    // Closing twice raises "Not open" and leaves `fconnected` false.
    EXPECT_EQ(raisedBy([&] { chip.closeDevice(); }), "tftdichip.closeDevice: Not open");
    EXPECT_FALSE(chip.fconnected);
}

// The wire records the raw values it receives, so each check compares the wrapper's enumeration
// with the driver's number. For example, 7 bits, two stop bits and space parity arrive as {7, 2,
// 4}, XON/XOFF arrives as 0x0400, and receive, send and all purges arrive as 1, 2 and 3.
TEST_F(ChipTest, EnumerationsReachTheDriverAsItsValues) {
    tftdichip chip(link.driver());
    ASSERT_TRUE(chip.openDeviceBySerial("WIRE0"));
    EXPECT_TRUE(chip.setBaudRate(fBaud57600));
    EXPECT_EQ(wire->rate, 57600u);
    EXPECT_TRUE(chip.setBaudRate(fBaud921600));
    EXPECT_EQ(wire->rate, 921600u);
    EXPECT_TRUE(chip.setDataCharacteristics(fBits8, fStopBits1, fParityNone));
    EXPECT_EQ(wire->frame, (std::vector<uint8_t>{8, 0, 0}));
    EXPECT_TRUE(chip.setDataCharacteristics(fBits7, fStopBits2, fParitySpace));
    EXPECT_EQ(wire->frame, (std::vector<uint8_t>{7, 2, 4}));
    EXPECT_TRUE(chip.setFlowControl(fFlowNone, 0, 0));
    EXPECT_EQ(wire->flow, 0x0000u);
    EXPECT_TRUE(chip.setFlowControl(fFlowXONXOFF, 17, 19));
    EXPECT_EQ(wire->flow, 0x0400u);
    chip.purgeQueue(fReceiveQueue);
    chip.purgeQueue(fSendQueue);
    chip.purgeQueue(fAll);
    EXPECT_EQ(wire->purges, (std::vector<uint32_t>{1, 2, 3}));
    chip.closeDevice();
}

// Presence means the serial can be opened by someone. It is false for a serial this object already
// holds and true again once the object closes it.
TEST_F(ChipTest, PresenceIsFalseForTheDeviceThisObjectHolds) {
    tftdichip chip(link.driver());
    EXPECT_TRUE(chip.isPresentBySerial("WIRE0"));
    EXPECT_FALSE(chip.fconnected);  // the presence test leaves the object closed
    ASSERT_TRUE(chip.openDeviceBySerial("WIRE0"));
    EXPECT_FALSE(chip.isPresentBySerial("WIRE0"));
    EXPECT_FALSE(chip.isPresentBySerial("ABSENT"));
    chip.closeDevice();
    EXPECT_TRUE(chip.isPresentBySerial("WIRE0"));
}

TEST_F(ChipTest, DeviceInfoListAllocationRules) {
    tftdichip chip(link.driver());
    // Starting with a count of 99 and a pointer that is not null catches a successful call that
    // fails to overwrite both. With zero devices the list must come back null.
    uint32_t count = 99;
    pftdiDeviceList list = reinterpret_cast<pftdiDeviceList>(&count);  // must be overwritten
    wire->devices = 0;
    EXPECT_TRUE(chip.createDeviceInfoList(count, list));
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(list, nullptr);

    wire->devices = 3;
    ASSERT_TRUE(chip.createDeviceInfoList(count, list));
    ASSERT_EQ(count, 3u);
    EXPECT_STREQ(list[2].serialNumber, "WIRE2");
    // Destroying the list also nulls the caller's pointer.
    tftdichip::destroyDeviceInfoList(list);
    EXPECT_EQ(list, nullptr);

    // On a failed listing the output pointer is left as it was.
    wire->failList = true;
    pftdiDeviceList untouched = nullptr;
    EXPECT_FALSE(chip.createDeviceInfoList(count, untouched));
    EXPECT_EQ(untouched, nullptr);
}

TEST_F(ChipTest, DeviceInfoSplitsVendorAndProduct) {
    tftdichip chip(link.driver());
    ASSERT_TRUE(chip.openDeviceBySerial("WIRE0"));
    fDevice type;
    uint16_t pid = 0, vid = 0;
    std::string serial, desc;
    struct Case {
        uint32_t driverType;
        fDevice expected;
    } types[] = {{0, fDevice232BM}, {1, fDevice232AM}, {2, fDevice100AX}, {3, fDeviceUnknown},
                 {4, fDevice2232C}, {5, fDevice232R},  {6, fDeviceUnknown}};
    for (auto& c : types) {
        wire->deviceType = c.driverType;
        ASSERT_TRUE(chip.getDeviceInfo(type, pid, vid, serial, desc));
        EXPECT_EQ(type, c.expected) << c.driverType;
    }
    EXPECT_EQ(vid, 0x0403);
    EXPECT_EQ(pid, 0x6001);
    EXPECT_EQ(serial, "WIRE0");
    EXPECT_EQ(desc, "Wire test adapter");
    chip.closeDevice();
}

TEST_F(ChipTest, ModemBitsAndTheirFailure) {
    tftdichip chip(link.driver());
    ASSERT_TRUE(chip.openDeviceBySerial("WIRE0"));
    // The bits 0x10 and 0x80 make CTS and DCD read true while DSR and RI read false. Once the
    // status call fails, each getter raises instead of returning false.
    wire->modem = 0x10 | 0x80;
    EXPECT_TRUE(chip.getCTS());
    EXPECT_FALSE(chip.getDSR());
    EXPECT_FALSE(chip.getRI());
    EXPECT_TRUE(chip.getDCD());
    wire->failModem = true;
    EXPECT_EQ(raisedBy([&] { chip.getCTS(); }), "tftdichip.getCTS: Error");
    EXPECT_EQ(raisedBy([&] { chip.getDSR(); }), "tftdichip.getDSR: Error");
    EXPECT_EQ(raisedBy([&] { chip.getRI(); }), "tftdichip.getRI: Error");
    EXPECT_EQ(raisedBy([&] { chip.getDCD(); }), "tftdichip.getDCD: Error");
    chip.closeDevice();
}

TEST_F(ChipTest, OnlyASuccessfulWriteMarksDataSent) {
    tftdichip chip(link.driver());
    ASSERT_TRUE(chip.openDeviceBySerial("WIRE0"));
    int32_t done = 0;
    // `dataHasBeenSent` is set only by a write the driver accepted, so the failed write leaves it
    // false.
    wire->failWrite = true;
    EXPECT_FALSE(chip.write("x", 1, done));
    EXPECT_FALSE(chip.dataHasBeenSent);
    wire->failWrite = false;
    EXPECT_TRUE(chip.write("x", 1, done));
    EXPECT_TRUE(chip.dataHasBeenSent);
    // With no comm-event thread started, there is nothing to stop, so the call answers false.
    EXPECT_FALSE(chip.stopCommEvents());  // no thread runs
    chip.closeDevice();
}

TEST_F(ChipTest, AnEntryPointTheLibraryLacksFailsInsteadOfCallingNowhere) {
    tftdichip chip(link.driver());
    ASSERT_TRUE(chip.openDeviceBySerial("WIRE0"));
    // The scripted driver's table has no entries for these calls, so each call reports failure.
    EXPECT_FALSE(chip.setTimeouts(100, 100));
    EXPECT_FALSE(chip.cycleDevice());
    EXPECT_FALSE(chip.setDTR());
    chip.closeDevice();
}

// Reads the whole file into a string; a file that cannot be opened yields an empty string.
std::string fileText(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST_F(ChipTest, AChipGivenItsOwnTraceLeavesTheProgramsTraceAlone) {
    // The process id in the folder name keeps concurrent runs from sharing trace files.
    const auto folder =
        std::filesystem::temp_directory_path() / ("vorn-chip-trace-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    ASSERT_EQ(openWireTrace((folder / "program.trace").string()), "");
    WireTrace own;
    ASSERT_EQ(own.open((folder / "own.trace").string()), "");
    int32_t done = 0;
    {
        tftdichip mine(link.driver());
        mine.setWireTrace(&own);
        ASSERT_TRUE(mine.openDeviceBySerial("WIRE0"));
        EXPECT_TRUE(mine.write("MINE\r", 5, done));
        mine.closeDevice();
    }
    {
        tftdichip other(link.driver());
        ASSERT_TRUE(other.openDeviceBySerial("WIRE0"));
        EXPECT_TRUE(other.write("OTHER\r", 6, done));
        other.closeDevice();
    }
    closeWireTrace();
    own.close();
    const std::string mineText = fileText(folder / "own.trace");
    const std::string programText = fileText(folder / "program.trace");
    std::filesystem::remove_all(folder);
    // Trace lines escape the carriage return, so "MINE\r" appears as " TX MINE\r" with a literal
    // backslash.
    EXPECT_NE(mineText.find(" TX MINE\\r\n"), std::string::npos) << mineText;
    EXPECT_EQ(mineText.find("OTHER"), std::string::npos) << mineText;
    EXPECT_NE(programText.find(" TX OTHER\\r\n"), std::string::npos) << programText;
    EXPECT_EQ(programText.find("MINE"), std::string::npos) << programText;
}

}  // namespace
}  // namespace vorn
