// Finding FTDI adapters in sysfs, on fake trees laid out as the kernel does.

#include <gtest/gtest.h>

#include <fstream>

#include "tests/drivers/fake_sysfs.h"
#include "link/drivers/tty_driver.h"
#include "link/drivers/tty_sysfs.h"
#include "link/drivers/tty_termios.h"
#include "link/link_options.h"

namespace vorn::tty {
namespace {

using testing::FakeUsbTty;
using testing::TempDir;

// The product text is "Adapter " plus the kernel name, so the loop below can check each
// description against its name without a table column.
FakeUsbTty usbTty(const char* name, uint16_t vid, uint16_t pid, const char* serial, int devnum) {
    FakeUsbTty t;
    t.name = name;
    t.vid = vid;
    t.pid = pid;
    t.serial = serial;
    t.product = std::string("Adapter ") + name;
    t.devnum = devnum;
    return t;
}

// Expects non-FTDI vendors (0x10c4) and plain serial ports (ttyS0) to be dropped, and the rest
// sorted by prefix and then by number, not by string: ttyUSB2 comes before ttyUSB10, although
// "ttyUSB10" sorts first as text.
TEST(TtySysfs, ListsFtdiAdaptersOnlyInKernelNameOrder) {
    TempDir dir;
    auto sys = dir / "sys";
    testing::addUsbTty(sys, usbTty("ttyUSB10", 0x0403, 0x6001, "A10", 10));
    testing::addUsbTty(sys, usbTty("ttyUSB2", 0x0403, 0x6015, "A2", 2));
    testing::addUsbTty(sys, usbTty("ttyUSB0", 0x10c4, 0xea60, "OTHER", 3));  // not FTDI
    testing::addUsbTty(sys, usbTty("ttyACM0", 0x0403, 0x6010, "ACM", 5));
    testing::addUsbTty(sys, usbTty("ttyUSB5", 0x0403, 0x6014, "", 6));  // no serial attribute
    testing::addPlainTty(sys, "ttyS0");

    auto list = listFtdiAdapters(sys.string(), "/dev");
    struct Want {
        const char* name;
        const char* serial;
        uint32_t id;
        uint32_t type;
        bool latency;
    };
    // Each id packs vendor over product: 0x0403 << 16 | 0x6010 gives 0x04036010. Only the ttyUSB
    // entries expect latency and event-char attributes; ttyACM0 expects neither.
    const Want want[] = {
        {"ttyACM0", "ACM", 0x04036010, 4, false},
        {"ttyUSB2", "A2", 0x04036015, 9, true},
        {"ttyUSB5", "ttyUSB5", 0x04036014, 8,
         true},  // the kernel name stands in for a missing serial
        {"ttyUSB10", "A10", 0x04036001, 5, true},
    };
    ASSERT_EQ(list.size(), std::size(want));
    for (size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(want[i].name);
        EXPECT_EQ(list[i].name, want[i].name);
        EXPECT_EQ(list[i].path, std::string("/dev/") + want[i].name);
        EXPECT_EQ(list[i].serial, want[i].serial);
        EXPECT_EQ(list[i].description, std::string("Adapter ") + want[i].name);
        EXPECT_EQ(list[i].id, want[i].id);
        EXPECT_EQ(list[i].type, want[i].type);
        EXPECT_EQ(list[i].latencyAttr.empty(), !want[i].latency);
        // Both attributes are expected to be present or absent together, so one flag covers both
        // checks.
        EXPECT_EQ(list[i].eventCharAttr.empty(), !want[i].latency) << "both on the usb-serial port";
    }
    // list[3] is ttyUSB10, made with devnum 10. The expected locid is 0x0001000A: 1 in the high
    // half and the devnum in the low 16 bits.
    EXPECT_EQ(list[3].locid, (1u << 16) | 10u);
}

// Covers the PATH[=SERIAL[:DESCRIPTION]] option. A missing or empty serial falls back to the
// path's last component ("ttyV0", "7"). A missing description becomes "Serial device " plus the
// path. A named device with no USB identity gets id 0 and type 3.
TEST(TtySysfs, NamedDevicesTakeTheirTextsFromTheOption) {
    struct Case {
        const char* named;
        const char* path;
        const char* serial;
        const char* description;
    };
    const Case cases[] = {
        {"/tmp/x/ttyV0", "/tmp/x/ttyV0", "ttyV0", "Serial device /tmp/x/ttyV0"},
        {"/dev/pts/7=BOARD1", "/dev/pts/7", "BOARD1", "Serial device /dev/pts/7"},
        {"/dev/pts/7=BOARD1:Vorn on a pty", "/dev/pts/7", "BOARD1", "Vorn on a pty"},
        {"/dev/pts/7=:Only a text", "/dev/pts/7", "7", "Only a text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.named);
        TtyDevice d;
        std::string error;
        // The sysfs root does not exist, so nothing can be looked up there and every field comes
        // from the option text.
        ASSERT_TRUE(parseNamedDevice(c.named, "/nonexistent-sys", d, error));
        EXPECT_EQ(d.path, c.path);
        EXPECT_EQ(d.serial, c.serial);
        EXPECT_EQ(d.description, c.description);
        EXPECT_EQ(d.id, 0u) << "not a USB adapter";
        EXPECT_EQ(d.type, 3u);
    }
    TtyDevice d;
    std::string error;
    // An empty path is refused, and the error quotes the accepted form. makeTtyDriver throws
    // std::runtime_error for the same option, so a bad option stops driver creation.
    EXPECT_FALSE(parseNamedDevice("=SERIAL", "/sys", d, error));
    EXPECT_NE(error.find("PATH[=SERIAL[:DESCRIPTION]]"), std::string::npos);
    LinkOptions bad;
    bad.ttyDevices = {"=X"};
    EXPECT_THROW(makeTtyDriver(bad), std::runtime_error);
}

// Opening through a symlink still finds the adapter's sysfs entry. The serial comes from the
// option ("MINE"), while id, type and both attributes come from the adapter. Type 5 matches the
// 0x6001 entry in the listing test.
TEST(TtySysfs, ANamedLinkToAnAdapterKeepsItsUsbIdentity) {
    TempDir dir;
    testing::addUsbTty(dir / "sys", usbTty("ttyUSB4", 0x0403, 0x6001, "REAL", 4));
    std::filesystem::create_directories(dir / "dev");
    // An empty file gives the symlink an existing target under dev.
    std::ofstream(dir / "dev" / "ttyUSB4") << "";
    std::filesystem::create_symlink(dir / "dev" / "ttyUSB4", dir / "board");
    TtyDevice d;
    std::string error;
    ASSERT_TRUE(
        parseNamedDevice((dir / "board").string() + "=MINE", (dir / "sys").string(), d, error));
    EXPECT_EQ(d.serial, "MINE");
    EXPECT_EQ(d.id, 0x04036001u);
    EXPECT_EQ(d.type, 5u);
    EXPECT_FALSE(d.latencyAttr.empty());
    EXPECT_FALSE(d.eventCharAttr.empty());
}

// Each tree lacks one more piece than the next. With no sysfs at all, the text says it is not
// mounted. With an FTDI USB device but no tty and no ftdi_sio module, it says the driver is not
// loaded. With the module but no devices, it says nothing is plugged. With only a foreign tty, the
// text names it with its hex vendor.
TEST(TtySysfs, EmptyListIsExplained) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> build;
        const char* expect;
    };
    const Case cases[] = {
        {"no sysfs", [](const auto&) {}, "sysfs is not mounted"},
        {"adapter without driver",
         [](const auto& sys) {
             std::filesystem::create_directories(sys / "class" / "tty");
             testing::addBareUsbDevice(sys, 0x0403, 0x6001, 1, 2);
         },
         "ftdi_sio is not loaded"},
        {"nothing plugged",
         [](const auto& sys) {
             std::filesystem::create_directories(sys / "class" / "tty");
             std::filesystem::create_directories(sys / "module" / "ftdi_sio");
         },
         "no FTDI adapter is plugged in"},
        {"other vendor",
         [](const auto& sys) {
             std::filesystem::create_directories(sys / "module" / "ftdi_sio");
             testing::addUsbTty(sys, usbTty("ttyUSB0", 0x10c4, 0xea60, "X", 3));
         },
         "ttyUSB0 (vendor 10c4)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        c.build(dir / "sys");
        // The diagnosis is computed a second time only so a failure prints the whole text.
        EXPECT_NE(diagnoseEmptyList((dir / "sys").string()).find(c.expect), std::string::npos)
            << diagnoseEmptyList((dir / "sys").string());
    }

    // With a named device that does not exist, the driver's search text names the FTDI vendor id,
    // the class/tty directory it scanned and the missing path.
    TempDir dir;
    LinkOptions named;
    named.ttyDevices = {(dir / "missing").string()};
    auto driver = makeTtyDriverAt(named, TtyRoots{(dir / "sys").string(), "/dev"});
    std::string text = driver->searchDescription();
    EXPECT_NE(text.find("vendor 0403"), std::string::npos) << text;
    EXPECT_NE(text.find((dir / "sys").string() + "/class/tty"), std::string::npos) << text;
    EXPECT_NE(text.find("the named device " + (dir / "missing").string() + " does not exist"),
              std::string::npos)
        << text;
}

// For pid 0x6001 the cases accept 183 through 3000000 but reject 2500000, so the test is not a
// plain range check. For 0x6014, 4000000 and 12000000 pass. Zero is rejected.
TEST(TtySysfs, FtdiRatesWithinTheChipsDivisorReach) {
    struct Case {
        uint32_t rate;
        uint16_t pid;
        bool possible;
    };
    const Case cases[] = {
        {57600, 0x6001, true},    {300, 0x6001, true},      {921600, 0x6001, true},
        {3000000, 0x6001, true},  {2000000, 0x6001, true},  {2500000, 0x6001, false},
        {100, 0x6001, false},     {4000000, 0x6001, false}, {4000000, 0x6014, true},
        {12000000, 0x6014, true}, {0, 0x6001, false},       {183, 0x6001, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ftdiRatePossible(c.rate, c.pid), c.possible)
            << c.rate << " baud on " << std::hex << c.pid;
}

}  // namespace
}  // namespace vorn::tty
