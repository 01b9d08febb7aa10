// Each knob of the simulated board does what it says, and the knob text is
// parsed strictly.
#include "tests/sim/sim_fixture.h"

#include "sim/board_model.h"
#include "sim/sim_knobs.h"

namespace vorn::test {
namespace {

using Knobs = SimBoardTest;

TEST(SimKnobText, ParsesValuesAndRefusesWhatItDoesNotKnow) {
    sim::SimKnobs k;
    // Bare names like silent mean on, numbers may be hexadecimal, and a backslash keeps a comma
    // inside a value, so reply.7 gets "7=x,y".
    EXPECT_EQ(
        sim::parseSimKnobs("fw=3.55,ready_after=3,silent,noise=0.25,modem=0x30,reply.7=7=x\\,y", k),
        "");
    EXPECT_EQ(k.fw, "3.55");
    EXPECT_EQ(k.readyAfter, 3);
    EXPECT_TRUE(k.silent);
    EXPECT_DOUBLE_EQ(k.noise, 0.25);
    EXPECT_EQ(k.modem, 0x30u);
    EXPECT_EQ(k.replies.at(7), "7=x,y");
    // A second parse into the same SimKnobs sets the boot loader and ISP knobs; the bare
    // isp_silent and isp_no_target switch both on.
    EXPECT_EQ(sim::parseSimKnobs("boot_timeout=250,wrong_signature=2,isp_silent,isp_no_target", k),
              "");
    EXPECT_EQ(k.bootTimeoutMs, 250u);
    EXPECT_EQ(k.wrongSignature, 2);
    EXPECT_TRUE(k.ispSilent && k.ispNoTarget);

    struct Bad {
        const char* text;
        const char* says;
    };
    const Bad bad[] = {
        {"colour=red", "unknown simulator knob \"colour\"; known knobs: fw, "},
        {"core=10", "knob core needs a whole number from 0 to 9, not \"10\""},
        {"ready_after=-1", "knob ready_after needs a whole number"},
        {"silent=yes", "knob silent is 0 or 1"},
        {"noise=1.5", "knob noise is a rate from 0 to 1"},
        {"serial=ABCDEFGHIJKLMNOPQ", "knob serial takes at most 16 characters"},
        {"reply.x=1", "knob reply.N needs a parameter number"},
        {"wrong_signature=3", "knob wrong_signature needs a whole number from 0 to 2"},
    };
    for (const auto& b : bad) {
        // Each bad text goes into a fresh SimKnobs: the error must hold the expected wording and
        // fw must still read its default "3.62".
        sim::SimKnobs before;
        std::string err = sim::parseSimKnobs(b.text, before);
        EXPECT_NE(err.find(b.says), std::string::npos) << b.text << ": " << err;
        EXPECT_EQ(before.fw, "3.62") << "a bad knob text changes nothing";
    }
    // "help" is parsed like a knob text but returns a listing of the knobs, checked here for six
    // names.
    std::string help = sim::parseSimKnobs("help", k);
    for (const char* name :
         {"ready_after", "no_hash", "unplug_after", "refuse_open", "adapters", "seed"})
        EXPECT_NE(help.find(name), std::string::npos) << name;
}

TEST(SimKnobText, AdapterSerialsCountOn) {
    sim::SimKnobs k;
    // Without a serial knob adapters count from VORN0001; a set serial has its trailing number
    // raised by the index (FT9 becomes FT10 at index 1), and one without digits gets index plus
    // one appended.
    EXPECT_EQ(sim::adapterSerial(k, 0), "VORN0001");
    EXPECT_EQ(sim::adapterSerial(k, 2), "VORN0003");
    k.serial = "FT9";
    EXPECT_EQ(sim::adapterSerial(k, 1), "FT10");
    k.serial = "NODIGITS";
    EXPECT_EQ(sim::adapterSerial(k, 1), "NODIGITS2");
}

TEST(SimKnobText, BindingRefusesABadKnobWithItsText) {
    vorn::Link link;
    LinkOptions o;
    o.driver = "sim";
    // "adapter" is not a knob; binding fails with the parser's text, which lists the known knobs
    // and so mentions "adapters".
    o.simKnobs = "adapter=2";
    std::string err = bindDriverFromOptions(link, o);
    EXPECT_NE(err.find("unknown simulator knob \"adapter\""), std::string::npos) << err;
    EXPECT_NE(err.find("adapters"), std::string::npos);
    link.unbindDriver();
}

TEST_F(Knobs, ReadyAfterLeavesTheFirstQueriesUnanswered) {
    // Three queries go unanswered, the fourth is answered, and the board still counts all four.
    startConnected("ready_after=3");
    std::string reply;
    for (int i = 0; i < 3; ++i) {
        link.queryParam(253, reply);
        EXPECT_EQ(reply, timeoutReply) << i;
    }
    link.queryParam(253, reply);
    EXPECT_EQ(reply, "253=1 ready\r");
    EXPECT_EQ(board().queryCount(253), 4);
}

TEST_F(Knobs, SilentBoardHearsButNeverAnswers) {
    startConnected("silent=1");
    std::string reply;
    uint64_t t0 = now();
    // The line reaches the board and is recorded, but the query ends only after at least 500 ms of
    // virtual time with no answer.
    link.queryParam(254, reply);
    EXPECT_EQ(reply, timeoutReply);
    EXPECT_GE(now() - t0, 500000u);
    EXPECT_EQ(board().lines(), std::vector<std::string>{"254?"});
}

TEST_F(Knobs, NoHashOneStopsPrintingWithoutTheHashLine) {
    startConnected("no_hash=1");
    // With no_hash=1 the printing stops after three lines, none starting with "#", so readPrinted
    // returns on its time-out.
    link.sendLine("RLD");
    auto lines = readPrinted(20, 500);
    ASSERT_EQ(lines.size(), 3u);
    for (const auto& l : lines) EXPECT_NE(l[0], '#');
}

TEST_F(Knobs, NoHashTwoKeepsPrintingUntilTheNextCommand) {
    startConnected("no_hash=2");
    // With no_hash=2 readPrinted returns only because it reaches its limit of 12 lines, the last
    // being "status 8".
    link.sendLine("UPD 2=1!");
    auto lines = readPrinted(12, 500);
    ASSERT_EQ(lines.size(), 12u);
    for (const auto& l : lines) EXPECT_NE(l[0], '#');
    EXPECT_EQ(lines.back(), "status 8\r");
    // A new command ends the endless output; its reply follows what was
    // already on its way.
    link.sendLine("253?");
    std::string reply;
    // Up to four replies are read because printed lines already sent arrive before the answer to
    // 253; a 1 s read after it stays empty, so printing has stopped.
    for (int i = 0; i < 4 && reply != "253=1 ready\r"; ++i) {
        link.readReply(500, reply);
        if (!reply.empty() && reply[0] == '\n') reply.erase(0, 1);
    }
    EXPECT_EQ(reply, "253=1 ready\r");
    link.readReply(1000, reply);
    EXPECT_EQ(reply, timeoutReply);
}

TEST_F(Knobs, PromptFirmwareEndsEveryAnswerWithPrompt) {
    startConnected("prompt=1");
    // Unlike the line-framed answer, the expected reply has no "254=" and no carriage return, and
    // replyFloat still reads 3.62 from it.
    link.setFraming(Framing::Prompt);
    std::string reply;
    link.queryParam(254, reply);
    EXPECT_EQ(reply, "3.62 [Vorn5 organ firmware, Vorn5 Std]");
    EXPECT_DOUBLE_EQ(link.replyFloat(reply), 3.62);
    link.queryParam(253, reply);
    EXPECT_NE(reply.find("253"), std::string::npos) << reply;
    EXPECT_EQ(link.queryInt(1496), 1);
    // A set without "!" still gets its prompt; printing commands end with it.
    link.transact("65=4", 200, reply);
    EXPECT_EQ(reply, "");
    link.transact("UPD 2=1", 2000, reply);
    // The update's printed lines arrive as one reply, joined without line ends, the "#" line last.
    EXPECT_EQ(reply,
              "FPGA update startedErasing configuration flashWriting configuration flashVerifying# "
              "FPGA update done");
}

TEST_F(Knobs, NoiseAndGarbleRepeatForASeedAndDifferForAnother) {
    auto run = [this](const std::string& knobs) {
        startConnected(knobs);
        std::string all, reply;
        for (int i = 0; i < 20; ++i) {
            link.queryParam(253, reply);
            all += reply + "|";
        }
        // TearDown inside the lambda unbinds the driver, so the next run starts a fresh bus with
        // its own knobs and seed.
        TearDown();
        return all;
    };
    std::string clean = run("");
    std::string a = run("noise=0.5,garble=0.5,seed=7");
    std::string b = run("noise=0.5,garble=0.5,seed=7");
    std::string c = run("noise=0.5,garble=0.5,seed=8");
    // Twenty replies joined with "|" make one record per run: the same seed repeats it exactly,
    // while another seed or no noise changes it.
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_NE(a, clean);
}

TEST_F(Knobs, GarbleChangesOneCharacterAndKeepsTheLineEnd) {
    startConnected("garble=1,seed=3");
    std::string reply;
    for (int i = 0; i < 10; ++i) {
        link.queryParam(254, reply);
        std::string clean = "254=3.62 [Vorn5 organ firmware, Vorn5 Std]\r";
        ASSERT_EQ(reply.size(), clean.size());
        int diff = 0;
        // Every garbled reply keeps the clean length, differs in exactly one character and still
        // ends with the carriage return.
        for (size_t j = 0; j < clean.size(); ++j) diff += reply[j] != clean[j];
        EXPECT_EQ(diff, 1) << reply;
        EXPECT_EQ(reply.back(), '\r');
    }
}

TEST_F(Knobs, NoiseComesBeforeTheReplyLine) {
    startConnected("noise=1,seed=5");
    std::string reply;
    link.queryParam(253, reply);
    ASSERT_GT(reply.size(), 12u);
    // noise=1 puts extra bytes before the reply, so it is longer than 12 characters while its last
    // 12 are the clean answer.
    EXPECT_EQ(reply.substr(reply.size() - 12), "253=1 ready\r");
}

TEST_F(Knobs, UnplugAfterMakesTheAdapterVanish) {
    startConnected("unplug_after=20");
    std::string reply;
    link.queryParam(253, reply);  // 5 bytes out, 12 back
    EXPECT_EQ(reply, "253=1 ready\r");
    // The first query moved 5 + 12 = 17 bytes; 3 bytes into the next request the total reaches 20
    // and the cable goes.
    link.queryParam(254, reply);  // the cable goes after 3 more bytes
    EXPECT_EQ(reply, timeoutReply);
    EXPECT_TRUE(sim->adapter().gone());
    EXPECT_EQ(sim->adapter().bytesCrossed(), 20u);

    int32_t waiting = 0;
    EXPECT_FALSE(link.linkChip->getReceiveQueueStatus(waiting));
    EXPECT_TRUE(sim->lastErrorWasDeviceGone());
    EXPECT_NE(sim->lastErrorText().find("unplugged"), std::string::npos);
    // A read on the vanished adapter ends at once: waiting out the time-out
    // would only delay the error.
    uint64_t t0 = now();
    link.queryParam(253, reply);
    EXPECT_EQ(reply, timeoutReply);
    EXPECT_LT(now() - t0, 10000u);

    link.linkChip->closeDevice();
    // The connected flag is cleared by hand after closing; the fresh device list then has no
    // adapter.
    link.connected = false;
    std::string message;
    link.createDeviceList(message);
    EXPECT_EQ(link.deviceCount, 0u);
}

TEST_F(Knobs, AdapterHeldByAnotherProgramIsListedButCannotBeOpened) {
    start("refuse_open=1");
    std::string message;
    link.createDeviceList(message);
    ASSERT_EQ(link.deviceCount, 1u);
    // The listed adapter has the lowest bit of its flags set, and the open fails with an error
    // that is not the unplugged kind.
    EXPECT_EQ(link.deviceInfoList[0].flags & 1, 1u);
    link.connectDevice(0, message);
    EXPECT_EQ(message, "### ERROR: Device not present");
    EXPECT_NE(sim->lastErrorText().find("another program"), std::string::npos)
        << sim->lastErrorText();
    EXPECT_FALSE(sim->lastErrorWasDeviceGone());
}

TEST_F(Knobs, FailingResetLeavesTheDeviceOpenButNotConnected) {
    start("reset_fails=1");
    std::string message;
    link.createDeviceList(message);
    link.connectDevice(0, message);
    EXPECT_EQ(message, "### ERROR: Reset failed");
    EXPECT_FALSE(link.connected);
}

TEST_F(Knobs, AdapterCountShapesTheDeviceList) {
    start("adapters=0");
    std::string message;
    link.createDeviceList(message);
    EXPECT_EQ(message, "### FTDI Device list created");
    EXPECT_EQ(link.deviceCount, 0u);
    // With no adapters the list is still created, and the driver's search description reports the
    // zero count.
    EXPECT_NE(sim->searchDescription().find("0 adapter"), std::string::npos);
    TearDown();

    start("adapters=3,description=Vorn Cable");
    link.createDeviceList(message);
    ASSERT_EQ(link.deviceCount, 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(link.deviceTable[i].serial, "VORN000" + std::to_string(i + 1));
        EXPECT_EQ(link.deviceTable[i].description, "Vorn Cable");
    }
    // Each adapter has its own board.
    link.connectDevice(2, message);
    ASSERT_EQ(message, "### USB connected");
    link.setParam(40, 4, false, false);
    std::string reply;
    link.queryParam(40, reply);
    EXPECT_EQ(reply, "40=4\r");
    EXPECT_EQ(sim->board(2).param(40), 4);
    EXPECT_EQ(sim->board(0).param(40), 0);
}

TEST_F(Knobs, SixteenCharacterSerialFillsTheNodeWithoutZero) {
    // Sixteen characters is the longest serial the knob accepts; it is listed in full and
    // connecting still succeeds.
    start("serial=ABCDEFGHIJKLMNOP");
    std::string message;
    link.createDeviceList(message);
    ASSERT_EQ(link.deviceCount, 1u);
    EXPECT_EQ(link.deviceTable[0].serial, "ABCDEFGHIJKLMNOP");
    link.connectDevice(0, message);
    EXPECT_EQ(message, "### USB connected");
}

TEST_F(Knobs, SlowAndUsbDelayPostponeTheReply) {
    startConnected("slow=100,usb_delay=3000,latency_ms=0");
    uint64_t t0 = now();
    std::string reply;
    link.queryParam(253, reply);
    EXPECT_EQ(reply, "253=1 ready\r");
    // With the latency timer off the time is 5 request bytes, the firmware's delay, 100000 µs of
    // slow, 3000 µs of usb_delay and 12 reply bytes.
    EXPECT_EQ(now() - t0, sim::wireUs(5) + sim::firmwareDelayUs + 100000 + 3000 + sim::wireUs(12));
}

}  // namespace
}  // namespace vorn::test
