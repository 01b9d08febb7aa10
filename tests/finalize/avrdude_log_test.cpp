// The verdict on avrdude's ISP probe, from its log and how it ended.
#include <gtest/gtest.h>

#include "finalize/avrdude_log.h"

namespace vorn::finalize::test {
namespace {

// The expected verdict lines are held as std::string so that each case's expected vector compares
// directly with ProbeVerdict::lines.
const std::string com = probeComLine;
const std::string device = probeDeviceLine;
const std::string timeout = probeTimeoutLine;

// An outcome for a program that ended on its own with this exit code and no reason text; fields
// run kind, exit code, reason, as the other cases spell out.
ToolOutcome exited(int code) { return {ToolOutcome::Exited, code, {}}; }

// Each case hands judgeProbe the log text and how avrdude ended, then checks both the pass flag
// and the exact failure lines in their order.
TEST(ProbeVerdict, WordsAndExitStatus) {
    struct Case {
        const char* name;
        const char* text;
        ToolOutcome outcome;
        bool passed;
        // Expected failure lines, empty whenever the probe should pass.
        std::vector<std::string> lines;
    };
    // The cases pin down the rules: the old words fail even on exit 0, avrdude 7.1's texts fail
    // only together with exit 1, and a time-out with an empty log still yields the time-out line.
    const Case cases[] = {
        {"clean log, exit 0", "", exited(0), true, {}},
        {"no log: the console's own text", "Programming with DIAMEX ISP on COM 5", exited(0), true,
         {}},
        // The three words fail the probe whatever the exit status, in the
        // order COM, device, time-out.
        {"old avrdude's port error", "avrdude: ser_open(): can't open device", exited(0), false,
         {com}},
        {"timeout and failed", "avrdude: stk500v2: timeout\navrdude: initialization failed",
         exited(1), false, {device, timeout}},
        {"all three", "timeout failed ser_open", exited(0), false, {com, device, timeout}},
        {"words are case-sensitive", "FAILED Timeout", exited(0), true, {}},
        // avrdude 7.1's texts count when it did not end well.
        {"7.1 port error",
         "avrdude: cannot open port /dev/ttyUSB5: No such file or directory\n"
         "avrdude error: unable to open programmer stk500v2 on port /dev/ttyUSB5",
         exited(1), false, {com}},
        {"7.1 silent boot loader", "avrdude: stk500_recv(): programmer is not responding",
         exited(1), false, {timeout}},
        {"7.1 silent ISP programmer", "avrdude error: timeout communicating with programmer",
         exited(1), false, {timeout}},
        {"7.1 no target", "avrdude error: initialization failed, rc=-1", exited(1), false,
         {device}},
        {"7.1 wrong signature",
         "avrdude error: expected signature for ATmega644P is 1E 96 0A\n"
         "avrdude: Invalid device signature", exited(1), false, {device}},
        {"signature talk in a good run", "device signature = 0x1e960a", exited(0), true, {}},
        {"stopped at its time limit, nothing logged", "", {ToolOutcome::TimedOut, 0, {}}, false,
         {timeout}},
    };
    for (const Case& c : cases) {
        // Names the failing case in the test output, since all cases share one test.
        SCOPED_TRACE(c.name);
        const ProbeVerdict v = judgeProbe(c.text, c.outcome);
        EXPECT_EQ(v.passed, c.passed);
        EXPECT_EQ(v.lines, c.lines);
    }
}

// The line a failed run is quoted by: the first that reads like an error,
// not the consequence avrdude ends with.
TEST(AvrdudeOutput, AFailedRunIsQuotedByItsFirstErrorLine) {
    // Expected result is one trimmed line: in the "no error words" case the surrounding blanks are
    // gone, and output of only blank or "\r\n" lines gives an empty string.
    struct Case {
        const char* name;
        const char* output;
        const char* line;
    };
    const Case cases[] = {
        // avrdude 7.1 on a boot loader that never answers: the port opened.
        {"silent boot loader",
         "avrdude: stk500_recv(): programmer is not responding\n"
         "avrdude: stk500_getsync() attempt 1 of 10: not in sync: resp=0x00\n"
         "avrdude: stk500_recv(): programmer is not responding\n"
         "avrdude: stk500_getsync() attempt 10 of 10: not in sync: resp=0x00\n"
         "avrdude error: unable to open programmer stk500v1 on port /dev/ttyUSB3\n\n"
         "avrdude done.  Thank you.\n",
         "avrdude: stk500_recv(): programmer is not responding"},
        {"port that does not exist",
         "avrdude OS error: cannot open port /dev/ttyUSB9: No such file or directory\r\n"
         "avrdude error: unable to open programmer stk500v1 on port /dev/ttyUSB9\r\n",
         "avrdude OS error: cannot open port /dev/ttyUSB9: No such file or directory"},
        {"progress before the error",
         "avrdude: AVR device initialized and ready to accept instructions\n"
         "avrdude: Device signature = 1E 96 0A\n"
         "avrdude: verification error, first mismatch at byte 0x0000\n"
         "avrdude: verification error; content mismatch\n",
         "avrdude: verification error, first mismatch at byte 0x0000"},
        {"no error words: the last line before the courtesy",
         "  avrdude: something new  \n\navrdude done.  Thank you.\n", "avrdude: something new"},
        {"nothing at all", "\n\r\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // firstErrorLine gets the whole output at once, with "\n" or "\r\n" line ends as shown in
        // the cases.
        EXPECT_EQ(firstErrorLine(c.output), c.line);
    }
}

// Log text with none of the known words but an outcome that is not a clean exit must still fail,
// with exactly one line naming the way avrdude ended.
TEST(ProbeVerdict, AFailureWithoutKnownWordsStillFailsAndSaysHowAvrdudeEnded) {
    struct Case {
        ToolOutcome outcome;
        const char* says;
    };
    // Covers a nonzero exit, a start failure whose reason text must appear in the line, and a
    // crash.
    const Case cases[] = {
        {exited(1), "exit code 1"},
        {{ToolOutcome::NotStarted, 0, "No such file or directory"}, "could not be started: No such"},
        {{ToolOutcome::Crashed, 0, {}}, "crashed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        const ProbeVerdict v = judgeProbe("avrdude: something new went wrong", c.outcome);
        EXPECT_FALSE(v.passed);
        // ASSERT rather than EXPECT, so lines[0] below is never read from an empty vector.
        ASSERT_EQ(v.lines.size(), 1u);
        // rfind with start position 0 only matches at the beginning, so comparing to 0 checks that
        // the line starts with the prefix.
        EXPECT_EQ(v.lines[0].rfind("##### Error: AVRdude ", 0), 0u) << v.lines[0];
        // The case's words must appear somewhere after the prefix, for example "exit code 1" for
        // exited(1).
        EXPECT_NE(v.lines[0].find(c.says), std::string::npos) << v.lines[0];
    }
}

}  // namespace
}  // namespace vorn::finalize::test
