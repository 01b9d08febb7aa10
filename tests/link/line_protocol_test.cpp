// Framing of the lines exchanged with the board, reply cutting, time-outs in
// virtual time, and the device list/connect sequence.
#include <gtest/gtest.h>

#include <clocale>
#include <functional>

#include "link/longword_file.h"
#include "link/vorn_com.h"
#include "tests/link/wire_driver.h"

namespace vorn {
namespace {

class LineTest : public ::testing::Test {
protected:
    Link link;
    void SetUp() override { start(0); }
    void start(uint32_t startTick) {
        clock = std::make_unique<VirtualTimeHost>(startTick);
        setHost(clock.get());
        wire = new test::WireDriver;
        link.bindDriver(std::unique_ptr<Driver>(wire));
        std::string msg;
        link.createDeviceList(msg);
        link.connectDevice(0, msg);
        ASSERT_EQ(msg, "### USB connected");
    }
    void TearDown() override {
        link.release();
        link.unbindDriver();
        setHost(nullptr);
    }
    uint64_t nowUs() const { return clock->nowUs(); }
    std::unique_ptr<VirtualTimeHost> clock;
    test::WireDriver* wire = nullptr;
};

TEST(ComPortName, WindowsNames) {
    EXPECT_EQ(comPortName(0), "COM0");
    EXPECT_EQ(comPortName(9), "COM9");
    EXPECT_EQ(comPortName(10), "\\\\.\\COM10");
    EXPECT_EQ(comPortName(31), "\\\\.\\COM31");
}

// The one rule both programs and vornctl hold a scan-core number to: a
// number that leaves 8900..8999 would address another parameter (1060: 9960,
// the factory defaults).
TEST(CoreRegister, OnlyCoreNumbersZeroTo99AddressAnUploadRegister) {
    struct Case {
        int64_t core;
        int32_t reg;  // 0: refused
        const char* says;
    };
    const Case cases[] = {
        {0, 8900, nullptr},
        {99, 8999, nullptr},
        {100, 0, "Core number 100 would address parameter 9000;"},
        {1060, 0, "Core number 1060 would address parameter 9960;"},
        {-1, 0, "Core number -1 would address parameter 8899;"},
        {-8900, 0, "Core number -8900 addresses no scan core;"},
        {INT64_MAX, 0, "addresses no scan core"},
        {INT64_MIN, 0, "addresses no scan core"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.core);
        if (c.reg) {
            EXPECT_EQ(coreRegisterFor(c.core), c.reg);
            continue;
        }
        try {
            coreRegisterFor(c.core);
            ADD_FAILURE() << "accepted";
        } catch (const std::out_of_range& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find(c.says), std::string::npos) << what;
            EXPECT_NE(what.find("(core numbers 0 to 99). Nothing was sent."), std::string::npos)
                << what;
        }
    }
}

TEST(ReplyNumbers, CuttingRulesOfLineFraming) {
    vorn::Link link;
    struct Case {
        const char* reply;
        int32_t value;
    } ints[] = {
        {"253=1\r", 1},          {"253=1 ready\r", 1}, {"17\r", 17},   {"-9999", -999},
        {"1240=8\r", 8},         {"65=-3\r", -3},      {"7=+4\r", 4},  {"\n990=5\r", 5},
    };
    for (auto& c : ints) EXPECT_EQ(link.replyInt(c.reply), c.value) << c.reply;

    const char* bad[] = {"1 253=1\r", "253=\r", "253=abc\r", "", "\r", "253=1.5\r", "=x y", "253=99999999999\r"};
    for (const char* b : bad) {
        try {
            link.replyInt(b);
            ADD_FAILURE() << "no error for " << b;
        } catch (const ConvertError& e) {
            // The message names the text that is not a number.
            EXPECT_NE(std::string(e.what()).find('\''), std::string::npos) << e.what();
        }
    }
}

TEST(ReplyNumbers, FloatIgnoresTheLocale) {
    vorn::Link link;
    const char* old = setlocale(LC_NUMERIC, nullptr);
    std::string saved = old ? old : "C";
    setlocale(LC_NUMERIC, "de_DE.UTF-8");  // a decimal-comma locale, when installed
    EXPECT_DOUBLE_EQ(link.replyFloat("254=3.56\r"), 3.56);
    EXPECT_DOUBLE_EQ(link.replyFloat("254=3.62 [Vorn5, Std]\r"), 3.62);
    EXPECT_DOUBLE_EQ(link.replyFloat("-9999"), -999.0);
    EXPECT_THROW(link.replyFloat("254=3,56\r"), ConvertError);
    EXPECT_THROW(link.replyFloat("254=.\r"), ConvertError);
    setlocale(LC_NUMERIC, saved.c_str());
}

TEST(ReplyNumbers, PromptFramingTakesTheTextBeforeTheBlank) {
    vorn::Link link;
    link.setFraming(Framing::Prompt);
    EXPECT_EQ(link.replyInt("1 ready"), 1);
    EXPECT_EQ(link.replyInt("-9999"), -9999);
    EXPECT_DOUBLE_EQ(link.replyFloat("3.62 Vorn"), 3.62);
    EXPECT_THROW(link.replyInt("253=1"), ConvertError);
    link.setFraming(Framing::Line);
}

TEST_F(LineTest, ConnectConfiguresTheLine) {
    EXPECT_TRUE(link.connected);
    EXPECT_EQ(wire->rate, 57600u);
    EXPECT_EQ(wire->frame, (std::vector<uint8_t>{8, 0, 0}));
    EXPECT_EQ(wire->flow, 0u);
    EXPECT_TRUE(wire->purges.empty());  // no purge at connect
}

TEST_F(LineTest, SetAndQueryBytesOnTheWire) {
    link.setParam(65, 2, false, false);
    EXPECT_EQ(wire->written(), "65=2\r");
    wire->writes.clear();
    link.setParam(65, 2, true, true);
    EXPECT_EQ(wire->writes, (std::vector<std::string>{"wen=1\r", "65=2!\r"}));
    wire->writes.clear();
    std::string reply;
    link.queryParam(253, reply);
    EXPECT_EQ(wire->writes, (std::vector<std::string>{"253?\r"}));
    EXPECT_EQ(reply, "-9999");
    wire->writes.clear();
    link.setParam(-5, -1, false, false);
    EXPECT_EQ(wire->written(), "-5=-1\r");
}

TEST_F(LineTest, WenPurgeComesAfterTheWenLine) {
    // An early answer to "wen=1" is discarded by the purge before the set line.
    wire->purges.clear();
    link.setParam(1, 2, true, true);
    EXPECT_EQ(wire->purges, (std::vector<uint32_t>{1}));
}

TEST_F(LineTest, QueryReturnsTheLineWithItsCr) {
    wire->arrive("253=1 ready\r", nowUs() + 2000);
    std::string reply;
    link.queryParam(253, reply);
    EXPECT_EQ(reply, "253=1 ready\r");
    EXPECT_EQ(link.replyInt(reply), 1);
}

TEST_F(LineTest, CrAfterTheTimeOutStillTimesOut) {
    wire->arrive("253=1", nowUs() + 1000);
    wire->arrive("\r", nowUs() + 501'000);
    std::string reply;
    uint32_t t0 = clock->tickMs();
    link.readReply(500, reply);
    EXPECT_EQ(reply, "-9999");
    EXPECT_LE(clock->tickMs() - t0, 502u);
}

TEST_F(LineTest, LineFeedAfterCrStaysForTheNextRead) {
    wire->arrive("1=2\r\n3=4\r", nowUs() + 100);
    std::string a, b;
    link.readReply(100, a);
    link.readReply(100, b);
    EXPECT_EQ(a, "1=2\r");
    EXPECT_EQ(b, "\n3=4\r");
}

TEST_F(LineTest, TransactPurgesWhatWasQueuedBefore) {
    wire->arrive("stale\r", nowUs());
    clock->advanceUs(2000);  // the stale line has fully arrived
    wire->arrive("9996=ok\r", nowUs() + 5000);
    std::string reply;
    link.transact("9996?", 1000, reply);
    EXPECT_EQ(reply, "9996=ok\r");
    EXPECT_EQ(wire->written(), "9996?\r");
}

TEST_F(LineTest, NoiseWithoutCrEndsAtTheTimeOut) {
    std::string noise(5000, 'x');  // longer than 500 ms of line time
    wire->arrive(noise, nowUs());
    std::string reply;
    uint32_t t0 = clock->tickMs();
    link.readReply(500, reply);
    EXPECT_EQ(reply, "-9999");
    EXPECT_LE(clock->tickMs() - t0, 502u);
}

TEST_F(LineTest, TickWrapAroundNeitherShortensNorProlongsARead) {
    for (uint32_t startTick : {0xFFFFFF00u, 0xFFFFFFFFu - 250u, 0xFFFFFFFFu}) {
        TearDown();
        start(startTick);
        // A reply 400 ms in arrives although the counter wraps in the middle.
        wire->arrive("253=1\r", nowUs() + 400'000);
        std::string reply;
        link.readReply(500, reply);
        EXPECT_EQ(reply, "253=1\r") << startTick;
        // Silence lasts exactly the time-out, not 2^32 ms and not 0.
        uint64_t before = nowUs();
        link.readReply(500, reply);
        EXPECT_EQ(reply, "-9999");
        uint64_t waited = nowUs() - before;
        EXPECT_GT(waited, 500'000u) << startTick;
        EXPECT_LT(waited, 502'000u) << startTick;
    }
}

TEST_F(LineTest, SetParamAckWaitsTwoHundredMilliseconds) {
    std::string reply = "unchanged";
    uint64_t before = nowUs();
    link.setParamAck(7, 3, true, reply);
    EXPECT_EQ(wire->writes, (std::vector<std::string>{"wen=1\r", "7=3!\r"}));
    EXPECT_EQ(reply, "-9999");
    // 20 ms after "wen=1", then at most about 200 ms for the reply.
    EXPECT_GE(nowUs() - before, 220'000u);
    EXPECT_LT(nowUs() - before, 223'000u);
}

// A reply counts only for the parameter it names: a late answer to the line
// before is read past within the same window, and the bytes written are
// those of the plain query and set.
TEST_F(LineTest, MatchedRepliesReadPastLinesNamingAnotherParameter) {
    struct Case {
        const char* name;
        std::string arriving;  // from 50 ms after the write
        const char* reply;     // what the row gets
        int32_t late;
    } cases[] = {
        {"OwnReplyOnly", "7=3\r", "7=3\r", 0},
        {"LateAnswerThenOwn", "6=9\r7=3\r", "7=3\r", 1},
        {"LateAnswerAfterALineFeed", "6=9\r\n7=3\r", "\n7=3\r", 1},
        {"OnlyAnotherParameter", "6=9\r8900=TIMEOUT 40\r", "-9999", 2},
        {"NoParameterNamedIsTheAnswer", "?? 7=3!\r", "?? 7=3!\r", 0},
        {"PrefixIsNotTheParameter", "77=1\r7=3\r", "7=3\r", 1},
    };
    for (const Case& c : cases) {
        for (const bool query : {false, true}) {
            wire->writes.clear();
            wire->rx.clear();
            wire->arrive(c.arriving, nowUs() + 50'000);
            std::string reply;
            int32_t late = 0;
            const uint64_t before = nowUs();
            if (query)
                link.queryParamFor(7, reply, &late);
            else
                link.setParamAckFor(7, 3, false, reply, &late);
            EXPECT_EQ(wire->writes, std::vector<std::string>{query ? "7?\r" : "7=3!\r"}) << c.name;
            EXPECT_EQ(reply, c.reply) << c.name << " query " << query;
            EXPECT_EQ(late, c.late) << c.name << " query " << query;
            // Never longer than the one window of the plain read.
            EXPECT_LT(nowUs() - before, (query ? 503'000u : 203'000u)) << c.name;
        }
    }
    // Past the window the row's own reply is late too.
    wire->rx.clear();
    wire->arrive("6=9\r7=3\r", nowUs() + 210'000);
    std::string reply;
    link.setParamAckFor(7, 3, false, reply);
    EXPECT_EQ(reply, "-9999");
}

TEST_F(LineTest, NotConnectedSendsNothing) {
    link.connected = false;
    std::string reply = "unchanged";
    link.setParam(1, 1, true, true);
    link.sendLine("hello");
    link.setParamAck(1, 1, false, reply);
    EXPECT_EQ(reply, "unchanged");
    EXPECT_TRUE(wire->writes.empty());
    uint64_t before = nowUs();
    link.transact("hello", 300, reply);
    EXPECT_EQ(reply, "-9999");
    EXPECT_TRUE(wire->writes.empty());
    EXPECT_GE(nowUs() - before, 300'000u);
}

TEST_F(LineTest, QueryOnAClosedChipTimesOut) {
    link.linkChip->closeDevice();
    link.connected = false;
    EXPECT_EQ(link.queryInt(253), -999);
}

TEST_F(LineTest, WaitMsPumpsUntilTheTimeHasPassed) {
    int pumps = 0;
    clock->setWaitObserver([&] { ++pumps; });
    link.waitMs(0);
    EXPECT_EQ(pumps, 0);
    uint32_t t0 = clock->tickMs();
    link.waitMs(20);
    EXPECT_GE(clock->tickMs() - t0, 20u);
    EXPECT_GT(pumps, 0);
}

TEST_F(LineTest, PromptFramingDropsControlBytesAndThePrompt) {
    link.setFraming(Framing::Prompt);
    wire->arrive("\r\n253=1 ok\r\n>", nowUs() + 100);
    std::string reply;
    link.readReply(500, reply);
    EXPECT_EQ(reply, "253=1 ok");
}

TEST_F(LineTest, DeviceListAndConnectFailures) {
    std::string msg;
    link.release();
    wire->devices = 0;
    link.createDeviceList(msg);
    EXPECT_EQ(msg, "### FTDI Device list created");
    EXPECT_EQ(link.deviceCount, 0u);

    wire->devices = 20;  // more than the table holds
    link.createDeviceList(msg);
    EXPECT_EQ(link.deviceCount, 16u);
    EXPECT_EQ(link.deviceTable[15].serial, "WIRE15");

    wire->serials = {"ABCDEFGHIJKLMNOP"};  // 16 characters, no zero in the node
    wire->devices = 1;
    link.createDeviceList(msg);
    EXPECT_EQ(link.deviceTable[0].serial, "ABCDEFGHIJKLMNOP");
    wire->serials.clear();

    // Unplugged between listing and choosing: no chip object remains.
    wire->devices = 0;
    link.connectDevice(0, msg);
    EXPECT_EQ(msg, "### ERROR: Device not present");
    EXPECT_EQ(link.linkChip, nullptr);

    wire->devices = 1;
    link.createDeviceList(msg);
    wire->failReset = true;
    link.connectDevice(0, msg);
    EXPECT_EQ(msg, "### ERROR: Reset failed");
    EXPECT_FALSE(link.connected);
    EXPECT_TRUE(link.linkChip->fconnected);
    // A new list closes the half-open device so that it can be found again.
    wire->failReset = false;
    link.createDeviceList(msg);
    link.connectDevice(0, msg);
    EXPECT_EQ(msg, "### USB connected");

    wire->failList = true;
    link.release();
    link.createDeviceList(msg);
    EXPECT_EQ(msg, "### ERROR: Failed to create device info list");
    EXPECT_EQ(link.linkChip, nullptr);
}

}  // namespace
}  // namespace vorn

namespace vorn {
namespace {

// The chip is there (its presence check opens and closes it) but refuses the
// open that follows: no chip object is left and the link stays closed.
TEST_F(LineTest, AnAdapterThatRefusesItsOpenIsReported) {
    std::string msg;
    link.release();
    link.createDeviceList(msg);
    wire->opensAllowed = wire->opens + 1;
    link.connectDevice(0, msg);
    EXPECT_EQ(msg, "### ERROR: Failed to open device");
    EXPECT_FALSE(link.connected);
    EXPECT_EQ(link.linkChip, nullptr);
}

// The link has no flow control: each word of an upload waits a millisecond
// first, so the board's firmware keeps up. Its four bytes go one write each.
TEST_F(LineTest, UploadWordsArePacedAMillisecondApart) {
    constexpr size_t words = 40;
    link.longwordBuffer.assign(longwordBufferWords, 0);
    for (size_t i = 0; i < words; ++i) link.longwordBuffer[i] = 0x04030201u + uint32_t(i);
    wire->arrive("8900=40\r", nowUs() + 2'000);
    const LongwordStream s = streamLongwordBuffer(link, 8900, words);
    ASSERT_TRUE(s.complete);
    ASSERT_EQ(wire->writes.size(), 1 + 4 * words);
    EXPECT_EQ(wire->writes[0], "8900=40!\r");
    for (size_t i = 0; i < words; ++i) {
        const size_t first = 1 + 4 * i;
        // The word's bytes, least significant first, written together...
        EXPECT_EQ(wire->writes[first], std::string(1, char(1 + i)));
        EXPECT_EQ(wire->writeTimesUs[first + 3], wire->writeTimesUs[first]);
        // ... and at least a millisecond after what was written before.
        EXPECT_GE(wire->writeTimesUs[first] - wire->writeTimesUs[first - 1], 1'000u) << i;
    }
}

}  // namespace
}  // namespace vorn
