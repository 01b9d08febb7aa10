// The parts of vornctl that need no process: the record's JSON text, the
// argument rules, the progress bar, the wire trace's lines, and the
// ready wait's pace on the simulated board in virtual time.

#include <gtest/gtest.h>

#include "cli/board_io.h"
#include "cli/command_line.h"
#include "cli/exit_codes.h"
#include "link/wire_trace.h"
#include "cli/progress.h"
#include "cli/session.h"
#include "cli/run_record.h"
#include "tests/sim/sim_fixture.h"
#include "tests/cli/test_files.h"

namespace vorn::cli {
namespace {

// A Latin-1 byte, a lone lead byte and an encoded surrogate are not valid UTF-8, so each of their
// bytes is taken as Latin-1 and written as two UTF-8 bytes. The step's quote, backslash, CR, LF
// and control byte are escaped, and the whole record stays on one line.
TEST(RunRecordText, BoardTextsAndPathsBecomeValidUtf8Strings) {
    RunRecord r;
    // Command words are UTF-8 where they are valid UTF-8, else Latin-1.
    r.setCommand({"/t/\xc3\xa9.csv", "/t/\xe9.csv", "\xc3", "\xed\xa0\x80"}, "table send");
    r.addStep("a\"b\\c\r\n\x01", "ok", 1);
    r.setAdapter(0, "\xe9", "Vorn");  // Latin-1 e acute
    r.finish(0, {});
    const std::string line = r.json(Link{});
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_NE(line.find("\"a\\\"b\\\\c\\r\\n\\u0001\""), std::string::npos) << line;
    EXPECT_NE(line.find("\"serial\":\"\xc3\xa9\""), std::string::npos) << line;
    // "/t/\xe9.csv" comes out equal to the valid "/t/\xc3\xa9.csv", so the two encodings of one
    // name give the same JSON string.
    EXPECT_NE(line.find("[\"/t/\xc3\xa9.csv\",\"/t/\xc3\xa9.csv\",\"\xc3\x83\",\"\xc3\xad\xc2\xa0\xc2\x80\"]"),
              std::string::npos)
        << line;
}

TEST(Arguments, OptionsValuesAndNumbers) {
    const std::vector<OptionSpec> options = {{"--timeout", true}, {"--ack"}};
    // With the bounds 0 and 3 passed here, up to three positionals are accepted. "-2" is a
    // positional, not an option, and "--" ends the options, so "--x" after it is a positional too.
    ParsedArgs a = parseArgs({"--timeout=5", "65", "-2", "--ack", "--", "--x"}, options, 0, 3, "t");
    EXPECT_EQ(a.value("--timeout"), "5");
    EXPECT_TRUE(a.has("--ack"));
    EXPECT_EQ(a.positional, (std::vector<std::string>{"65", "-2", "--x"}));
    // An unknown option, a value option with no value, a flag given a value and a fourth
    // positional each throw CliError with ExitUsage.
    for (std::vector<std::string> bad :
         {std::vector<std::string>{"--nope"}, {"--timeout"}, {"--ack=1"}, {"1", "2", "3", "4"}}) {
        try {
            parseArgs(bad, options, 0, 3, "t");
            ADD_FAILURE() << bad[0];
        } catch (const CliError& e) {
            EXPECT_EQ(e.code(), ExitUsage);
        }
    }
    EXPECT_EQ(parseNumber("-2147483648", "n"), INT32_MIN);
    EXPECT_EQ(parseNumber("2147483647", "n"), INT32_MAX);
    // The whole int32 range parses, but a plus sign, surrounding blanks, hex, an exponent and
    // 2147483648 are each refused.
    for (const char* bad : {"", "-", "+1", " 1", "1 ", "2147483648", "0x10", "1e3"})
        EXPECT_THROW(parseNumber(bad, "n"), CliError) << bad;
}

TEST(ProgressBar, FillsItsWidthAndNeverOverflows) {
    // At width 40 the line is 39 characters: "up [" (4), 25 cells, "]" (1) and "   0% 0/4" (9).
    // For 2 of 4, half of 25 cells rounds down to 12. A count of 9 past the total of 4 shows as
    // 4/4 at 100%.
    EXPECT_EQ(Progress::bar("up", 0, 4, 40), "up [" + std::string(25, '.') + "]   0% 0/4");
    EXPECT_EQ(Progress::bar("up", 2, 4, 40),
              "up [" + std::string(12, '#') + std::string(13, '.') + "]  50% 2/4");
    EXPECT_EQ(Progress::bar("up", 9, 4, 40), "up [" + std::string(25, '#') + "] 100% 4/4");
    // A longer count such as "7/1000" takes cells from the bar, so the line still comes to 39.
    EXPECT_EQ(Progress::bar("up", 7, 1000, 40).size(), 39u);
    // A very narrow terminal still gets a bar of 10 cells.
    EXPECT_EQ(Progress::bar("uploading", 1, 1, 5).find("[##########]"), 10u);
}

// ---- the wire trace -------------------------------------------------------------------

class WireTraceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The host is the virtual clock, set before the trace opens, so every timestamp in these
        // tests comes from advanceUs.
        setHost(&clock);
        ASSERT_EQ(openWireTrace(path()), "");
    }
    void TearDown() override {
        closeWireTrace();
        setHost(nullptr);
    }
    std::string path() const { return (dir / "trace.txt").string(); }
    std::vector<std::string> entries() {
        // The trace is closed before it is read, so every entry is in the file; its first line is
        // a header, which is dropped.
        closeWireTrace();
        auto all = clitest::lines(clitest::readFile(dir / "trace.txt"));
        all.erase(all.begin());  // the header
        return all;
    }
    void tx(const std::string& s) { traceWire(WireDirection::ToBoard, s.data(), s.size()); }
    void rxByBytes(const std::string& s) {
        // Feeding one byte per call checks that the trace joins bytes into lines itself.
        for (char c : s) traceWire(WireDirection::FromBoard, &c, 1);
    }

    clitest::TempFolder dir;
    VirtualTimeHost clock;
};

// An entry ends after CR or CR LF and takes the time of its first byte: the four lines received at
// 1.5 ms all read 0.001500. The 1 s pause starts "late" as a new entry.
TEST_F(WireTraceTest, OneEntryPerLineDirectionAndPause) {
    tx("253?\r");
    clock.advanceUs(1500);
    rxByBytes("253=1 ready\r");
    rxByBytes("Vorn5\r\nFPGA\r\n# ok\r\n");
    clock.advanceUs(1'000'000);
    rxByBytes("late");
    clock.advanceUs(20'000);  // a pause splits a stretch
    rxByBytes("r");
    EXPECT_EQ(entries(), (std::vector<std::string>{
                             "   0.000000 TX 253?\\r",
                             "   0.001500 RX 253=1 ready\\r",
                             "   0.001500 RX Vorn5\\r\\n",
                             "   0.001500 RX FPGA\\r\\n",
                             "   0.001500 RX # ok\\r\\n",
                             "   1.001500 RX late",
                             "   1.021500 RX r",
                         }));
}

TEST_F(WireTraceTest, LongStreamsSplitAt64BytesAndRefusedWritesAreMarked) {
    std::string stream;
    for (int i = 0; i < 100; ++i) stream.push_back(char('A' + i % 26));
    // Twenty-five 4-byte writes 1 ms apart: the first 64 bytes (16 writes, from 1 ms) make one
    // entry, and the next 36 bytes start a new one at 17 ms.
    for (size_t i = 0; i < stream.size(); i += 4) {
        clock.advanceUs(1000);
        tx(stream.substr(i, 4));
    }
    // A write passed false is traced as "TX!", with its unprintable bytes written as \x01 and
    // \x02.
    traceWire(WireDirection::ToBoard, "\x01\x02", 2, false);
    const auto got = entries();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], "   0.001000 TX " + stream.substr(0, 64));
    EXPECT_EQ(got[1], "   0.017000 TX " + stream.substr(64));
    EXPECT_EQ(got[2], "   0.025000 TX! \\x01\\x02");
}

// ---- the board waits ----------------------------------------------------------------------

class BoardWaits : public test::SimBoardTest {};

TEST_F(BoardWaits, ReadyAsksAtMost26TimesAQuarterSecondApart) {
    startConnected("silent=1");
    const uint64_t start = now();
    // The empty cancel check never cancels.
    const ReadyResult r = waitReady(link, {});
    EXPECT_EQ(r.end, WaitEnd::TimedOut);
    EXPECT_EQ(r.queries, 26);
    // 26 replies of 500 ms (each a little longer than its time-out), each
    // followed by a pause of 250 ms, as the windows poll.
    const double seconds = double(now() - start) / 1e6;
    EXPECT_GE(seconds, 26 * 0.5 + 26 * 0.25);
    EXPECT_LT(seconds, 26 * 0.52 + 26 * 0.25);
}

// The whole policy travels: its tries, its pause, its reply time, the query
// an alive check must be ready by, and whether a ready reply is paused after.
TEST_F(BoardWaits, ReadyWaitAsksAsItsPolicySays) {
    struct Case {
        const char* name;
        const char* board;
        ReadyPolicy policy;
        WaitEnd end;
        int queries, lateAt;
        double minSeconds, maxSeconds;
    };
    // The first case's policy reads as tries 3, pause 40 ms, reply 100 ms. Each silent query takes
    // 100 ms plus a 40 ms pause, so three take 0.42 s.
    const Case cases[] = {
        {"silent, short replies and pauses", "silent=1", {3, 40, 100, 0, true}, WaitEnd::TimedOut,
         3, 0, 3 * 0.14, 3 * 0.145},
        // Two silent queries of 500 ms, then the ready one; each paused after.
        {"ready at the third, paused after", "ready_after=2", {26, 250, 500, 0, true},
         WaitEnd::Done, 3, 0, 2 * 0.5 + 3 * 0.25, 2 * 0.52 + 3 * 0.25 + 0.02},
        {"ready at once, no pause after", "ready_after=0", {26, 250, 500, 0, false},
         WaitEnd::Done, 1, 0, 0, 0.05},
        {"alive check: ready at the third counts", "ready_after=2", finalizerAlivePolicy,
         WaitEnd::Done, 3, 0, 0, 10},
        {"alive check: ready at the sixth is late", "ready_after=5", finalizerAlivePolicy,
         WaitEnd::TimedOut, 6, 6, 0, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startConnected(c.board);
        const uint64_t start = now();
        const ReadyResult r = waitForReady(link, c.policy);
        const double seconds = double(now() - start) / 1e6;
        EXPECT_EQ(r.end, c.end);
        EXPECT_EQ(r.queries, c.queries);
        EXPECT_EQ(r.lateAt, c.lateAt);
        EXPECT_GE(seconds, c.minSeconds);
        EXPECT_LE(seconds, c.maxSeconds);
        // Each case connects with its own board settings, so the link is released before the next
        // case connects.
        link.release();
    }
}

TEST_F(BoardWaits, ReadyStopsOnCancelAndOnAnAnswer) {
    startConnected("ready_after=2");
    int asked = 0;
    // The cancel check returns true on its third call, before the board's ready reply is counted,
    // so the wait ends Cancelled. A later wait on the same link gets Done with the reply, its CR
    // included.
    EXPECT_EQ(waitReady(link, [&] { return ++asked > 2; }).end, WaitEnd::Cancelled);
    const ReadyResult r = waitReady(link, {});
    EXPECT_EQ(r.end, WaitEnd::Done);
    EXPECT_EQ(r.reply, "253=1 ready\r");
}

}  // namespace
}  // namespace vorn::cli
