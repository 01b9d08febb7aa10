// What the chip wrapper relies on from the driver's entry points, run the
// same way against every driver: the simulated board in process, the tty
// driver on a pseudo-terminal served by the simulator, and the vendor-library
// binding over the stand-in library.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "tests/drivers/fake_sysfs.h"
#include "link/drivers/d2xx_driver.h"
#include "sim/sim_driver.h"
#include "link/drivers/tty_driver.h"
#include "link/ftdi/comm_notifier.h"
#include "link/ftdi/ftdi_chip.h"
#include <thread>
#include "link/link_options.h"
#include "tests/drivers/pty_board.h"
#include "tests/support/build_paths.h"
#include "tests/support/wait_until.h"

namespace vorn {
namespace {

using testing::FakeUsbTty;
using testing::PtyBoard;
using testing::TempDir;

// The board every rig offers: its identity and what its modem lines show.
struct Rig {
    virtual ~Rig() = default;
    virtual std::unique_ptr<Driver> makeDriver() = 0;
    std::string serial = "VORN0001";
    std::string description = "Vorn USB Extension";
    // Modem status the board drives, or -1 where the device has no modem
    // lines (a pseudo-terminal): there the driver must answer a failure;
    // anyModem where the lines are real but what drives them is not known.
    int modemStatus = 0x90;
};

constexpr int anyModem = -2;

// The knobs all simulated boards share: CTS and DCD driven high.
const char* const boardKnobs = "modem=0x90";

struct SimRig : Rig {
    std::unique_ptr<Driver> makeDriver() override {
        LinkOptions o;
        o.simKnobs = boardKnobs;
        return makeSimDriver(o);
    }
};

// A fake sysfs shows an FTDI FT232R adapter ttyUSB3 whose device file is the
// pseudo-terminal of the simulator server.
struct TtyRig : Rig {
    TempDir dir;
    std::unique_ptr<PtyBoard> board;
    TtyRig() {
        serial = "VORNTTY1";
        modemStatus = -1;
        FakeUsbTty t;
        t.name = "ttyUSB3";
        t.serial = serial;
        t.product = description;
        testing::addUsbTty(dir / "sys", t);
        std::filesystem::create_directories(dir / "dev");
        board = std::make_unique<PtyBoard>((dir / "dev" / "ttyUSB3").string(), boardKnobs);
    }
    std::unique_ptr<Driver> makeDriver() override {
        return makeTtyDriverAt(LinkOptions{},
                               TtyRoots{(dir / "sys").string(), (dir / "dev").string()});
    }
};

// A real adapter through the kernel's driver, named by its serial text in
// VORN_CONFORMANCE_SERIAL (the virtual machine's emulated FT232 wired to the
// simulator server); its description from VORN_CONFORMANCE_DESCRIPTION.
struct DeviceRig : Rig {
    DeviceRig() {
        serial = getenv("VORN_CONFORMANCE_SERIAL");
        if (const char* d = getenv("VORN_CONFORMANCE_DESCRIPTION")) description = d;
        modemStatus = anyModem;
    }
    std::unique_ptr<Driver> makeDriver() override { return makeTtyDriver(LinkOptions{}); }
};

struct D2xxRig : Rig {
    std::unique_ptr<Driver> makeDriver() override {
        setenv("VORN_SIM", boardKnobs, 1);
        LinkOptions o;
        o.d2xxLibrary = vorn::buildpaths::builtLibrary("libvorn_d2xx_standin.so");
        return makeD2xxDriver(o);
    }
};

struct DriverCase {
    const char* name;
    std::function<std::unique_ptr<Rig>()> make;
};
void PrintTo(const DriverCase& c, std::ostream* os) {
    *os << c.name;
}

class Conformance : public ::testing::TestWithParam<DriverCase> {
  protected:
    void SetUp() override {
        rig = GetParam().make();
        driver = rig->makeDriver();
        chip = std::make_unique<tftdichip>(driver.get());
    }
    void TearDown() override {
        if (chip && chip->fconnected) chip->closeDevice();
        chip.reset();
        driver.reset();
        rig.reset();
    }

    // Open and set up as connectDevice does, with time-outs so nothing can hang.
    void openConfigured() {
        ASSERT_TRUE(chip->openDeviceBySerial(rig->serial)) << driver->lastErrorText();
        ASSERT_TRUE(chip->resetDevice());
        ASSERT_TRUE(chip->setBaudRate(fBaud57600));
        ASSERT_TRUE(chip->setDataCharacteristics(fBits8, fStopBits1, fParityNone));
        ASSERT_TRUE(chip->setFlowControl(fFlowNone, 0, 0));
        ASSERT_TRUE(chip->setTimeouts(2000, 2000));
    }

    void send(const std::string& line) {
        int32_t written = 0;
        ASSERT_TRUE(chip->write(line.data(), int32_t(line.size()), written));
        ASSERT_EQ(written, int32_t(line.size()));
    }

    // Waits (without spinning) until the receive queue reports a byte.
    int32_t waitForBytes(int ms = int(kWaitDeadline.count())) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        int32_t n = 0;
        while (chip->getReceiveQueueStatus(n) && n == 0 && std::chrono::steady_clock::now() < end)
            chip->waitForData(20);
        return n;
    }

    // The reply reader's way: one byte per read, only after the queue
    // reported one, up to the carriage return.
    std::string readLine(int ms = int(kWaitDeadline.count())) {
        std::string line;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end && (line.empty() || line.back() != '\r')) {
            if (waitForBytes(20) == 0) continue;
            char c = 0;
            int32_t got = 0;
            EXPECT_TRUE(chip->read(&c, 1, got));
            if (got == 1) line += c;
        }
        return line;
    }

    std::unique_ptr<Rig> rig;
    std::unique_ptr<Driver> driver;
    std::unique_ptr<tftdichip> chip;
};

TEST_P(Conformance, ListsTheBoardWithItsIdentity) {
    uint32_t count = 0;
    pftdiDeviceList list = nullptr;
    ASSERT_TRUE(chip->createDeviceInfoList(count, list));
    ASSERT_GE(count, 1u);
    bool found = false;
    for (uint32_t i = 0; i < count; ++i) {
        std::string s(list[i].serialNumber, strnlen(list[i].serialNumber, 16));
        if (s != rig->serial) continue;
        found = true;
        EXPECT_EQ(std::string(list[i].description), rig->description);
        EXPECT_EQ(list[i].id, 0x04036001u);
        EXPECT_EQ(deviceFromType(list[i].deviceType), fDevice232R);
        EXPECT_EQ(list[i].flags & 1u, 0u) << "not open yet";
    }
    EXPECT_TRUE(found) << rig->serial;
    tftdichip::destroyDeviceInfoList(list);
}

TEST_P(Conformance, ASecondOpenFailsAndPresenceIsFalseWhileOpen) {
    EXPECT_TRUE(chip->isPresentBySerial(rig->serial));
    EXPECT_TRUE(chip->isPresentByDescription(rig->description));
    EXPECT_FALSE(chip->isPresentBySerial("NO-SUCH-SERIAL"));
    ASSERT_TRUE(chip->openDeviceBySerial(rig->serial)) << driver->lastErrorText();

    EXPECT_FALSE(chip->isPresentBySerial(rig->serial));
    tftdichip other(driver.get());
    EXPECT_FALSE(other.openDeviceBySerial(rig->serial));
    EXPECT_FALSE(other.openDeviceByDescription(rig->description));
    EXPECT_FALSE(other.fconnected);
    EXPECT_THROW(chip->openDeviceBySerial(rig->serial), ChipError);
    EXPECT_TRUE(chip->fconnected) << "the open device stays open";

    chip->closeDevice();
    EXPECT_TRUE(chip->isPresentBySerial(rig->serial)) << "free again after closing";
    ASSERT_TRUE(other.openDeviceByDescription(rig->description)) << driver->lastErrorText();
    other.closeDevice();
}

TEST_P(Conformance, DeviceInfoSplitsVendorAndProductId) {
    openConfigured();
    fDevice device = fDeviceUnknown;
    uint16_t pid = 0, vid = 0;
    std::string serial, description;
    ASSERT_TRUE(chip->getDeviceInfo(device, pid, vid, serial, description));
    EXPECT_EQ(vid, 0x0403);
    EXPECT_EQ(pid, 0x6001);
    EXPECT_EQ(device, fDevice232R);
    EXPECT_EQ(serial, rig->serial);
    EXPECT_EQ(description, rig->description);
}

TEST_P(Conformance, QueryIsAnsweredByteByByteAfterTheQueueCount) {
    openConfigured();
    ASSERT_TRUE(chip->purgeQueue(fReceiveQueue));
    send("253?\r");
    ASSERT_GT(waitForBytes(), 0);
    // With bytes waiting a one-byte read returns at once: a time-out far
    // beyond any slow machine's delay keeps the two apart.
    ASSERT_TRUE(chip->setTimeouts(60000, 2000));
    auto t0 = std::chrono::steady_clock::now();
    char c = 0;
    int32_t got = 0;
    ASSERT_TRUE(chip->read(&c, 1, got));
    EXPECT_EQ(got, 1);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(30));
    std::string reply = std::string(1, c) + readLine();
    EXPECT_NE(reply.find("253"), std::string::npos) << reply;
    EXPECT_EQ(reply.back(), '\r');
    EXPECT_TRUE(chip->dataHasBeenSent);
}

TEST_P(Conformance, ReadEndsAtItsTimeoutWithWhatArrived) {
    openConfigured();
    ASSERT_TRUE(chip->setTimeouts(30, 30));
    char buf[8];
    int32_t got = -1;
    EXPECT_TRUE(chip->read(buf, sizeof buf, got));
    EXPECT_EQ(got, 0);
}

TEST_P(Conformance, PurgeMasksDiscardTheChosenQueue) {
    openConfigured();
    send("253?\r");
    ASSERT_GT(waitForBytes(), 0);
    ASSERT_EQ(readLine(), "253=1 ready\r");
    send("253?\r");
    // All of it, so no byte arrives after the purge below.
    int32_t n = 0;
    ASSERT_TRUE(waitUntil("the second reply arrived whole", [&] {
        return chip->getReceiveQueueStatus(n) && n >= int32_t(sizeof "253=1 ready\r" - 1);
    }));
    EXPECT_TRUE(chip->purgeQueue(fSendQueue));
    int32_t after = 0;
    ASSERT_TRUE(chip->getReceiveQueueStatus(after));
    EXPECT_GT(after, 0) << "purging the send queue keeps received bytes";
    EXPECT_TRUE(chip->purgeQueue(fReceiveQueue));
    ASSERT_TRUE(chip->getReceiveQueueStatus(after));
    EXPECT_EQ(after, 0);
    EXPECT_TRUE(chip->purgeQueue(fAll));
    int32_t tx = -1;
    ASSERT_TRUE(chip->getSendQueueStatus(tx));
    EXPECT_EQ(tx, 0);
    EXPECT_THROW(chip->purgeQueue(fQueue(7)), ChipError);
}

TEST_P(Conformance, ModemLinesReadOrFailAsTheDeviceAllows) {
    openConfigured();
    if (rig->modemStatus == -1) {
        EXPECT_THROW(chip->getCTS(), ChipError);
        EXPECT_FALSE(chip->setDTR());
        EXPECT_FALSE(chip->clearRTS());
        return;
    }
    if (rig->modemStatus == anyModem) {
        EXPECT_NO_THROW(chip->getCTS());
        EXPECT_NO_THROW(chip->getDCD());
    } else {
        EXPECT_EQ(chip->getCTS(), (rig->modemStatus & 0x10) != 0);
        EXPECT_EQ(chip->getDSR(), (rig->modemStatus & 0x20) != 0);
        EXPECT_EQ(chip->getRI(), (rig->modemStatus & 0x40) != 0);
        EXPECT_EQ(chip->getDCD(), (rig->modemStatus & 0x80) != 0);
    }
    EXPECT_TRUE(chip->setDTR());
    EXPECT_TRUE(chip->clearDTR());
    EXPECT_TRUE(chip->setRTS());
    EXPECT_TRUE(chip->clearRTS());
}

TEST_P(Conformance, AClosedHandleIsRefused) {
    openConfigured();
    chip->closeDevice();
    // The wrapper keeps its stale handle: the driver must refuse it.
    int32_t n = 0;
    EXPECT_FALSE(chip->purgeQueue(fReceiveQueue));
    EXPECT_FALSE(chip->write("253?\r", 5, n));
    EXPECT_FALSE(chip->getReceiveQueueStatus(n));
}

std::vector<DriverCase> driverCases() {
    std::vector<DriverCase> cases = {
        {"sim", [] { return std::unique_ptr<Rig>(new SimRig); }},
        {"tty", [] { return std::unique_ptr<Rig>(new TtyRig); }},
        {"d2xx", [] { return std::unique_ptr<Rig>(new D2xxRig); }},
    };
    if (const char* s = getenv("VORN_CONFORMANCE_SERIAL"); s && *s)
        cases.push_back({"device", [] { return std::unique_ptr<Rig>(new DeviceRig); }});
    return cases;
}

// The comm-event thread on this driver: received data and exactly one
// empty-send-queue notification for a write reach the main thread.
TEST_P(Conformance, CommEventThreadReportsDataAndAnEmptySendQueue) {
    CommEventNotifications notifications;
    openConfigured();
    int received = 0, emptied = 0, errors = 0;
    std::string line;
    // As a program would: the data handler takes what arrived, so the queue
    // runs empty and the thread gets to look at the send queue.
    chip->setupCommEvents(
        [&](tftdichip* c, int32_t n) {
            ++received;
            std::string got(size_t(n), '\0');
            int32_t read = 0;
            if (c->read(got.data(), n, read)) line += got.substr(0, size_t(read));
        },
        [&](tftdichip*) { ++emptied; }, [&](tftdichip*) { ++errors; });
    ASSERT_TRUE(chip->startCommEvents());
    send("253?\r");
    EXPECT_TRUE(waitUntil("the whole reply and an empty send queue reached the handlers", [&] {
        deliverCommMessages();
        return line.find('\r') != std::string::npos && emptied > 0;
    }));
    // A second notification for the one write would come within a few of the
    // thread's 10 ms passes; this pause can only miss one, never fail a good run.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    deliverCommMessages();
    EXPECT_GT(received, 0);
    EXPECT_EQ(emptied, 1);
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(line, "253=1 ready\r");
    EXPECT_TRUE(chip->stopCommEvents());
}

INSTANTIATE_TEST_SUITE_P(Drivers, Conformance, ::testing::ValuesIn(driverCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vorn
