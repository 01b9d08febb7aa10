// The board's command catalogue as the programs meet it: the real chip wrapper
// and line protocol over the simulated board, in virtual time.
#include "tests/sim/sim_fixture.h"

#include "sim/line_timing.h"

namespace vorn::test {
namespace {

using Catalogue = SimBoardTest;

// One row of the catalogue table: `name` only labels a failing row, `line` is what goes out, and
// `reply` is the whole expected answer, trailing CR included, compared byte for byte.
struct Exchange {
    const char* name;
    const char* line;
    const char* reply;
};

// The rows run in order and share one board, so "setTakes" only holds because "acknowledgedSet"
// stored -5 just before it; moving or dropping a row changes what later rows see.
TEST_F(Catalogue, EveryQueryAndAcknowledgedSetGetsItsOneLine) {
    startConnected();
    const Exchange table[] = {
        {"ready", "253?", "253=1 ready\r"},
        {"firmware", "254?", "254=3.62 [Vorn5 organ firmware, Vorn5 Std]\r"},
        {"fpga", "3?", "3=1 [ 5A2C0017]\r"},
        {"scanCore", "1240?", "1240=1\r"},
        {"releaseProg", "9996?", "9996=1 PROG released\r"},
        {"reset", "9999?", "9999=1 reset\r"},
        {"plainParameter", "77?", "77=0\r"},
        {"acknowledgedSet", "77=-5!", "77=-5\r"},
        {"setTakes", "77?", "77=-5\r"},
        {"testPortAck", "65=3!", "65=3\r"},
        {"unknownText", "hello there", "?? hello there\r"},
        {"queryWithBlank", "12 ?", "?? 12 ?\r"},
    };
    // Each exchange waits up to 1000 ms; a silent board would leave the reply unequal to the
    // expected line rather than stop the loop.
    for (const auto& e : table) {
        std::string reply;
        link.transact(e.line, 1000, reply);
        EXPECT_EQ(reply, e.reply) << e.name;
    }
    // Side effects of the table: "65=3!" set the test port to 3, and the single "9999?" row
    // counted one reset.
    EXPECT_EQ(board().testPort(), 3);
    EXPECT_EQ(board().resetCount(), 1);
}

TEST_F(Catalogue, FirmwareReplyCutsToVersionAndName) {
    startConnected();
    std::string reply;
    link.queryParam(254, reply);
    // The value after "=" is 3.62 even though the bracketed name follows it in the same reply.
    EXPECT_DOUBLE_EQ(link.replyFloat(reply), 3.62);
    // The name runs from the second character after the first comma to "]".
    size_t from = reply.find(',') + 2;
    // With the default reply the cut starts after ", " in "firmware, Vorn5 Std]" and ends before
    // "]", leaving "Vorn5 Std".
    EXPECT_EQ(reply.substr(from, reply.find(']') - from), "Vorn5 Std");
    link.queryParam(1240, reply);
    EXPECT_EQ(link.replyInt(reply), 1);
}

TEST_F(Catalogue, KnobsSetTheIdentity) {
    // With fpga=FFFFFFFF the leading value of the "3?" reply is 0, where the default id 5A2C0017
    // gives 1.
    startConnected("fw=3.55,fwname=Vorn5 Pro,fpga=FFFFFFFF,core=8");
    std::string reply;
    link.queryParam(254, reply);
    EXPECT_EQ(reply, "254=3.55 [Vorn5 organ firmware, Vorn5 Pro]\r");
    link.queryParam(3, reply);
    EXPECT_EQ(reply, "3=0 [ FFFFFFFF]\r");
    EXPECT_EQ(link.queryInt(1240), 8);
}

TEST_F(Catalogue, FixedReplyKnobKeepsCommasAndLacksBracket) {
    // The backslash keeps the comma from splitting the knob list, which is comma-separated; the
    // reply then carries a plain comma and no "]".
    startConnected("reply.254=254=3.62 Vorn5\\, firmware without bracket");
    std::string reply;
    link.queryParam(254, reply);
    EXPECT_EQ(reply, "254=3.62 Vorn5, firmware without bracket\r");
}

// `lines` counts every printed line including the closing "#" one.
struct Printed {
    const char* line;
    size_t lines;
    uint64_t atLeastMs;  // from the command until the "#" line has arrived
};

// Each command must print exactly its count of lines, only the last starting with "#", and take
// from its minimum up to 20 ms more; e.g. "UPD 2=1!" gives 5 lines in 1000 to 1020 ms of virtual
// time.
TEST_F(Catalogue, PrintingCommandsEndWithHashLineAfterTheirTime) {
    startConnected();
    const Printed table[] = {
        {"RLD", 4, 70},
        {"UPD 2=1!", 5, 1000},
        {"EPS=9!", 2, 50},
        {"9960=10!", 4, 450},
    };
    for (const auto& p : table) {
        uint64_t t0 = now();
        link.sendLine(p.line);
        auto lines = readPrinted();
        ASSERT_EQ(lines.size(), p.lines) << p.line;
        EXPECT_EQ(lines.back()[0], '#') << p.line;
        for (size_t i = 0; i + 1 < lines.size(); ++i) EXPECT_NE(lines[i][0], '#') << p.line;
        uint64_t took = now() - t0;
        EXPECT_GE(took, p.atLeastMs * 1000) << p.line;
        EXPECT_LT(took, p.atLeastMs * 1000 + 20000) << p.line;
    }
    // Across all four commands the factory defaults were stored exactly once.
    EXPECT_EQ(board().factoryDefaultsStored(), 1);
}

TEST_F(Catalogue, FpgaUpdateLoadsAConfiguration) {
    startConnected("fpga=00000000");
    std::string reply;
    link.queryParam(3, reply);
    EXPECT_EQ(reply, "3=0 [ 00000000]\r");
    link.sendLine("UPD 2=1!");
    // Before the update the configuration reads 0; the "#" line alone does not mean the next query
    // can go out.
    ASSERT_EQ(readPrinted().back(), "# FPGA update done\r");
    clock.sleepMs(1);  // the printed line's line feed is still on its way
    link.queryParam(3, reply);
    EXPECT_EQ(reply, "3=1 [ 5A2C0017]\r");
}

TEST_F(Catalogue, RepliesArePacedLikeTheLine) {
    startConnected(lineAlone);
    using sim::wireUs;
    ASSERT_EQ(wireUs(10), 1736u);
    // Emptying the receive queue first makes the waiting counts below start from zero.
    link.linkChip->purgeQueue(fReceiveQueue);
    uint64_t t0 = now();
    int32_t written = 0;
    ASSERT_TRUE(link.linkChip->write("1234=5678!\r", 11, written));
    int32_t tx = 0;
    ASSERT_TRUE(link.linkChip->getSendQueueStatus(tx));
    EXPECT_EQ(tx, 11);  // the PC's bytes take their time on the wire too

    // The board has the CR after 11 byte times; the 10-byte reply "1234=5678\r"
    // starts after the firmware's delay and takes 10 byte times.
    uint64_t start = t0 + wireUs(11) + sim::firmwareDelayUs;
    int32_t waiting = 0;
    // One microsecond before the first reply byte has fully arrived nothing is waiting, and the
    // PC's 11 bytes have already left the send queue.
    clock.advanceUs(start + wireUs(1) - 1 - now());
    ASSERT_TRUE(link.linkChip->getReceiveQueueStatus(waiting));
    EXPECT_EQ(waiting, 0);
    ASSERT_TRUE(link.linkChip->getSendQueueStatus(tx));
    EXPECT_EQ(tx, 0);
    clock.advanceUs(1);
    ASSERT_TRUE(link.linkChip->getReceiveQueueStatus(waiting));
    EXPECT_EQ(waiting, 1);
    // The same edge for the tenth byte: 9 waiting just before, 10 at the instant.
    clock.advanceUs(start + wireUs(10) - 1 - now());
    ASSERT_TRUE(link.linkChip->getReceiveQueueStatus(waiting));
    EXPECT_EQ(waiting, 9);
    clock.advanceUs(1);
    ASSERT_TRUE(link.linkChip->getReceiveQueueStatus(waiting));
    EXPECT_EQ(waiting, 10);

    // The board saw each byte of the line one byte time after the previous one.
    const auto& rx = board().received();
    ASSERT_EQ(rx.size(), 11u);
    // Byte i lands after i + 1 byte times, so the CR (index 10) lands at wireUs(11), the term used
    // for `start` above.
    for (size_t i = 0; i < rx.size(); ++i) EXPECT_EQ(rx[i].atUs, t0 + wireUs(i + 1));
}

TEST_F(Catalogue, ReadReplyWaitsOnlyUntilTheLineHasArrived) {
    startConnected(lineAlone);
    uint64_t t0 = now();
    std::string reply;
    link.queryParam(253, reply);  // "253?\r" out, "253=1 ready\r" back
    ASSERT_EQ(reply, "253=1 ready\r");
    // The exact sum shows the read returns the instant the CR lands: 5 bytes out for "253?\r", the
    // firmware delay, then the 12 bytes of "253=1 ready\r".
    EXPECT_EQ(now() - t0, sim::wireUs(5) + sim::firmwareDelayUs + sim::wireUs(12));
}

TEST_F(Catalogue, UploadStoresWordsInOrderAndAnswersWhenComplete) {
    startConnected();
    // The words contain CR and LF bytes, which during an upload must be stored as data and not end
    // a line.
    const std::vector<uint32_t> words = {0x12345678, 0xDEADBEEF, 0x0000000D, 0x0A0D0A0D};
    std::string reply;
    link.setParamAck(8902, int32_t(words.size()), false, reply);
    EXPECT_EQ(reply, "8902=4\r");
    for (uint32_t w : words) {
        clock.sleepMs(1);
        // Bytes of each word go out low byte first, so 0x12345678 is sent as 78 56 34 12.
        for (int i = 0; i < 4; ++i) ASSERT_TRUE(link.sendByte(uint8_t(w >> (8 * i))));
    }
    link.readReply(100, reply);
    EXPECT_EQ(reply, "8902=OK 4\r");
    ASSERT_EQ(board().uploads().count(8902), 1u);
    EXPECT_EQ(board().uploads().at(8902), words);
    // The line protocol works again after the data.
    link.queryParam(253, reply);
    EXPECT_EQ(reply, "253=1 ready\r");
}

TEST_F(Catalogue, StalledUploadIsGivenUp) {
    startConnected();
    std::string reply;
    // Three words announced means 12 bytes, but only 5 follow; the reply reports the 5 received,
    // nothing is stored and the board leaves upload mode.
    link.setParamAck(8900, 3, false, reply);
    for (int i = 0; i < 5; ++i) link.sendByte(0x55);
    link.readReply(2000, reply);
    EXPECT_EQ(reply, "8900=TIMEOUT 5\r");
    EXPECT_EQ(board().uploads().count(8900), 0u);
    EXPECT_FALSE(board().uploading());
}

TEST_F(Catalogue, WriteEnableStoresTheNextSetInEeprom) {
    startConnected();
    link.setParam(300, 7, true, true);  // "wen=1", then "300=7!"
    link.setParam(301, 8, false, false);
    std::string reply;
    link.readReply(200, reply);
    EXPECT_EQ(reply, "300=7\r");
    EXPECT_EQ(board().param(300), 7);
    EXPECT_EQ(board().param(301), 8);
    // Write enable covers only the next set: 301 changes RAM but never reaches the EEPROM.
    EXPECT_EQ(board().eeprom(), (std::map<int, int32_t>{{300, 7}}));

    // After a reset the RAM values come back from the EEPROM.
    link.setParam(300, 9, false, false);
    // Querying 9999 resets the board, so 300 returns to its EEPROM 7 instead of the RAM 9, and
    // 301, absent from the EEPROM, reads 0.
    link.queryParam(9999, reply);
    EXPECT_EQ(link.queryInt(300), 7);
    EXPECT_EQ(link.queryInt(301), 0);
}

TEST_F(Catalogue, WriteEnableAloneAndPlainSetsAreNotAnswered) {
    startConnected();
    link.sendLine("wen=1");
    link.sendLine("65=2");
    std::string reply;
    // Neither line ends in "!", so no reply comes and the read times out, yet the test port still
    // took the value 2.
    link.readReply(300, reply);
    EXPECT_EQ(reply, timeoutReply);
    EXPECT_EQ(board().testPort(), 2);
}

TEST_F(Catalogue, BootLoaderTakesTheLineUntilProgrammingModeIsLeft) {
    startConnected(lineAlone);
    link.sendLine("9980=0");
    std::string reply;
    link.queryParam(253, reply);
    // After "9980=0" the firmware no longer answers, so "253?" times out.
    EXPECT_EQ(reply, timeoutReply);
    EXPECT_TRUE(board().inBootLoader());

    // The boot loader answers on the same line, and leaving programming mode
    // hands the line back to the firmware.
    auto exchange = [this](std::vector<uint8_t> bytes) {
        int32_t n = 0;
        EXPECT_TRUE(link.linkChip->write(bytes.data(), int32_t(bytes.size()), n));
        link.waitMs(10);
        uint8_t answer[16] = {};
        EXPECT_TRUE(link.linkChip->getReceiveQueueStatus(n));
        EXPECT_TRUE(link.linkChip->read(answer, std::min<int32_t>(n, 16), n));
        return std::vector<uint8_t>(answer, answer + n);
    };
    exchange({0x30, 0x20});  // as avrdude does: the first sync clears what "253?" left
    EXPECT_EQ(exchange({0x30, 0x20}), (std::vector<uint8_t>{0x14, 0x10}));
    EXPECT_EQ(exchange({0x51, 0x20}), (std::vector<uint8_t>{0x14, 0x10}));
    EXPECT_FALSE(board().inBootLoader());
    link.queryParam(253, reply);
    EXPECT_EQ(reply, "253=1 ready\r");
}

TEST_F(Catalogue, LineFeedsAreIgnoredAndLongLinesRefused) {
    startConnected();
    std::string reply;
    // Line feeds around the query are dropped, so it is answered like a plain "253?".
    link.transact("\n253?\n", 500, reply);
    EXPECT_EQ(reply, "253=1 ready\r");
    // A 300-character line gets the refusal reply instead of being echoed as unknown text.
    link.transact(std::string(300, 'x'), 500, reply);
    EXPECT_EQ(reply, "?? line too long\r");
}

}  // namespace
}  // namespace vorn::test
