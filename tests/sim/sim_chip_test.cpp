// The simulated adapter under the chip wrapper: opening, line settings,
// queues, reads that wait, modem lines and events.
#include "tests/sim/sim_fixture.h"

#include "link/ftdi/comm_event.h"
#include "sim/line_timing.h"

namespace vorn::test {
namespace {

using SimChip = SimBoardTest;

// Opening the adapter takes it out of the presence checks, so a second tftdichip cannot open it by
// description and the driver's error text says it is already open; closing makes it present again.
TEST_F(SimChip, OpenAdapterIsNotPresentForASecondOpen) {
    start();
    tftdichip chip(link.driver());
    EXPECT_TRUE(chip.isPresentBySerial("VORN0001"));
    EXPECT_TRUE(chip.isPresentByDescription("Vorn USB Extension"));
    EXPECT_FALSE(chip.isPresentBySerial("VORN0002"));
    ASSERT_TRUE(chip.openDeviceBySerial("VORN0001"));
    EXPECT_FALSE(chip.isPresentBySerial("VORN0001"));
    tftdichip other(link.driver());
    EXPECT_FALSE(other.openDeviceByDescription("Vorn USB Extension"));
    EXPECT_NE(sim->lastErrorText().find("already open"), std::string::npos);

    fDevice type = fDeviceUnknown;
    uint16_t pid = 0, vid = 0;
    std::string serial, description;
    ASSERT_TRUE(chip.getDeviceInfo(type, pid, vid, serial, description));
    EXPECT_EQ(type, fDevice232R);
    // 0x0403 and 0x6001 are FTDI's vendor ID and the FT232R product ID, matching the fDevice232R
    // type above.
    EXPECT_EQ(vid, 0x0403);
    EXPECT_EQ(pid, 0x6001);
    EXPECT_EQ(serial, "VORN0001");
    EXPECT_EQ(description, "Vorn USB Extension");

    chip.closeDevice();
    EXPECT_TRUE(chip.isPresentBySerial("VORN0001"));
}

TEST_F(SimChip, ClosedOrCycledHandleIsRefused) {
    start();
    tftdichip chip(link.driver());
    ASSERT_TRUE(chip.openDeviceBySerial("VORN0001"));
    // The cycle itself reports success, yet later calls on that handle fail; closing still returns
    // the adapter to the presence check.
    ASSERT_TRUE(chip.cycleDevice());
    int32_t n = 0;
    EXPECT_FALSE(chip.getReceiveQueueStatus(n));  // the port cycle spent the handle
    EXPECT_FALSE(chip.setBaudRate(fBaud57600));
    chip.closeDevice();
    EXPECT_TRUE(chip.isPresentBySerial("VORN0001"));
}

TEST_F(SimChip, BoardUnderstandsOnly57600Baud8N1) {
    startConnected();
    // The board stays at 57600, so at 9600 it reads each byte as one with the high bit set, no
    // line ever ends, and the query runs into its time-out.
    ASSERT_TRUE(link.linkChip->setBaudRate(fBaud9600));
    std::string reply;
    link.queryParam(253, reply);
    EXPECT_EQ(reply, timeoutReply);
    ASSERT_FALSE(board().received().empty());
    for (const auto& b : board().received()) EXPECT_GE(b.b, 0x80) << "the board hears garbage";
    EXPECT_TRUE(board().lines().empty());

    ASSERT_TRUE(link.linkChip->setBaudRate(fBaud57600));
    // Seven data bits with even parity at the right speed also leaves the board without an answer.
    ASSERT_TRUE(link.linkChip->setDataCharacteristics(fBits7, fStopBits1, fParityEven));
    link.queryParam(253, reply);
    EXPECT_EQ(reply, timeoutReply);

    ASSERT_TRUE(link.linkChip->setDataCharacteristics(fBits8, fStopBits1, fParityNone));
    // The garbage still sits in the board's line buffer: the first line ends it.
    link.transact("", 500, reply);
    EXPECT_EQ(reply.substr(0, 3), "?? ");
    link.queryParam(253, reply);
    EXPECT_EQ(reply, "253=1 ready\r");
}

TEST_F(SimChip, HardwareFlowControlHoldsBytesTheBoardNeverReleases) {
    startConnected();
    // With RTS/CTS on and CTS low, all five bytes of "253?" and its carriage return stay in the
    // adapter's send queue and the board receives none.
    ASSERT_TRUE(link.linkChip->setFlowControl(fFlowRTSCTS, 0, 0));
    std::string reply;
    link.queryParam(253, reply);
    EXPECT_EQ(reply, timeoutReply);
    int32_t tx = 0;
    ASSERT_TRUE(link.linkChip->getSendQueueStatus(tx));
    EXPECT_EQ(tx, 5);
    EXPECT_TRUE(board().received().empty());
    EXPECT_FALSE(link.linkChip->getCTS());
    // Back to no flow control, the held bytes go out.
    ASSERT_TRUE(link.linkChip->setFlowControl(fFlowNone, 0, 0));
    link.readReply(500, reply);
    EXPECT_EQ(reply, "253=1 ready\r");
}

TEST_F(SimChip, ModemKnobDrivesTheHandshakeLines) {
    // With this modem value CTS and DSR read high and RI and DCD low, so RTS/CTS flow control
    // below lets the query through.
    startConnected("modem=0x30");
    EXPECT_TRUE(link.linkChip->getCTS());
    EXPECT_TRUE(link.linkChip->getDSR());
    EXPECT_FALSE(link.linkChip->getRI());
    EXPECT_FALSE(link.linkChip->getDCD());
    ASSERT_TRUE(link.linkChip->setFlowControl(fFlowRTSCTS, 0, 0));
    std::string reply;
    link.queryParam(253, reply);
    EXPECT_EQ(reply, "253=1 ready\r");
    ASSERT_TRUE(link.linkChip->setDTR());
    ASSERT_TRUE(link.linkChip->setRTS());
    // The adapter model keeps DTR and RTS apart: clearing DTR leaves RTS as set.
    EXPECT_TRUE(sim->adapter().dtr);
    ASSERT_TRUE(link.linkChip->clearDTR());
    EXPECT_FALSE(sim->adapter().dtr);
    EXPECT_TRUE(sim->adapter().rts);
}

TEST_F(SimChip, ReadOfManyBytesWaitsForThemOrItsTimeOut) {
    startConnected(lineAlone);
    link.sendLine("1234=5678!");  // "1234=5678\r" comes back
    char buf[64] = {};
    int32_t got = 0;
    uint64_t t0 = now();
    ASSERT_TRUE(link.linkChip->read(buf, 10, got));  // no time-out set: until all came
    EXPECT_EQ(got, 10);
    EXPECT_EQ(std::string(buf, 10), "1234=5678\r");
    // Eleven bytes out for the ten characters plus the carriage return, the firmware's delay, then
    // ten bytes back: the read returns exactly when the last one arrives.
    EXPECT_EQ(now() - t0, sim::wireUs(11) + sim::firmwareDelayUs + sim::wireUs(10));

    ASSERT_TRUE(link.linkChip->setTimeouts(50, 0));
    link.sendLine("1234=5678!");
    t0 = now();
    // With a 50 ms read time-out, asking for 64 bytes yields the 10 that came and returns 50000 µs
    // of virtual time after the send.
    ASSERT_TRUE(link.linkChip->read(buf, 64, got));
    EXPECT_EQ(got, 10);
    EXPECT_EQ(now() - t0, 50000u);

    // Nothing will come: an endless read ends with what there is.
    ASSERT_TRUE(link.linkChip->setTimeouts(0, 0));
    ASSERT_TRUE(link.linkChip->read(buf, 5, got));
    EXPECT_EQ(got, 0);
}

TEST_F(SimChip, PurgeDropsArrivedBytesOnlyAndUnsentBytes) {
    startConnected(lineAlone);
    link.sendLine("253?");
    // After the 5 request bytes, the firmware's delay and 4 of the 12 reply bytes, only "253=" is
    // in the receive queue; the purge cannot touch the 8 bytes still on the wire.
    clock.advanceUs(sim::wireUs(5) + sim::firmwareDelayUs + sim::wireUs(4));
    int32_t n = 0;
    ASSERT_TRUE(link.linkChip->getReceiveQueueStatus(n));
    EXPECT_EQ(n, 4);
    ASSERT_TRUE(link.linkChip->purgeQueue(fReceiveQueue));
    std::string reply;
    link.readReply(100, reply);
    EXPECT_EQ(reply, "1 ready\r");  // the rest was still on the wire

    link.sendLine("253?");
    // Purging the send queue right after sending drops the second query before the board hears it,
    // so no reply comes and the count for 253 stays at 1.
    ASSERT_TRUE(link.linkChip->purgeQueue(fSendQueue));
    int32_t tx = 0;
    ASSERT_TRUE(link.linkChip->getSendQueueStatus(tx));
    EXPECT_EQ(tx, 0);
    link.readReply(100, reply);
    EXPECT_EQ(reply, timeoutReply);
    EXPECT_EQ(board().queryCount(253), 1);
}

TEST_F(SimChip, ArrivingDataSignalsTheEvent) {
    startConnected();
    EventHandle e = 0;
    ASSERT_TRUE(link.linkChip->createEventObject(fEventRXChar, e));
    link.sendLine("253?");
    link.linkChip->waitForData(100);
    // The handle is treated as a CommEvent; a zero-time wait shows the arriving reply already
    // signalled it, and the chip names fEventRXChar as the cause.
    EXPECT_TRUE(ftdi::commEventWait(reinterpret_cast<ftdi::CommEvent*>(e), 0));
    EXPECT_EQ(link.linkChip->waitForEventObject(e, 0), fEventRXChar);
    link.linkChip->closeEventObject(e);
}

TEST_F(SimChip, PulledCableBetweenListingAndChoosing) {
    start("adapters=2");
    std::string message;
    link.createDeviceList(message);
    ASSERT_EQ(link.deviceCount, 2u);
    // Unplugging adapter 0 after the list was built makes connecting to that entry fail, and a
    // fresh list holds only the second adapter.
    sim->bus().unplug(0);
    link.connectDevice(0, message);
    EXPECT_EQ(message, "### ERROR: Device not present");
    link.createDeviceList(message);
    ASSERT_EQ(link.deviceCount, 1u);
    EXPECT_EQ(link.deviceTable[0].serial, "VORN0002");
}

TEST_F(SimChip, WaitingCostsNoRealTime) {
    // A silent board under 26 ready queries: 13 s of virtual time.
    startConnected("silent=1");
    auto t0 = std::chrono::steady_clock::now();
    std::string reply;
    for (int i = 0; i < 26; ++i) link.queryParam(253, reply);
    // Each unanswered query costs at least 500 ms of virtual time, so the clock passes 13 s while
    // the test ends in under 2 s of real time.
    EXPECT_GE(now(), 13000000u);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
}

}  // namespace
}  // namespace vorn::test
