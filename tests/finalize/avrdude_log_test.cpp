// The verdict on avrdude's ISP probe, from its log and how it ended.
#include <gtest/gtest.h>

#include "finalize/avrdude_log.h"

namespace vorn::finalize::test {
namespace {

const std::string com = probeComLine;
const std::string device = probeDeviceLine;
const std::string timeout = probeTimeoutLine;

ToolOutcome exited(int code) { return {ToolOutcome::Exited, code, {}}; }

TEST(ProbeVerdict, WordsAndExitStatus) {
    struct Case {
        const char* name;
        const char* text;
        ToolOutcome outcome;
        bool passed;
        std::vector<std::string> lines;
    };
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
        SCOPED_TRACE(c.name);
        const ProbeVerdict v = judgeProbe(c.text, c.outcome);
        EXPECT_EQ(v.passed, c.passed);
        EXPECT_EQ(v.lines, c.lines);
    }
}

TEST(ProbeVerdict, AFailureWithoutKnownWordsStillFailsAndSaysHowAvrdudeEnded) {
    struct Case {
        ToolOutcome outcome;
        const char* says;
    };
    const Case cases[] = {
        {exited(1), "exit code 1"},
        {{ToolOutcome::NotStarted, 0, "No such file or directory"}, "could not be started: No such"},
        {{ToolOutcome::Crashed, 0, {}}, "crashed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        const ProbeVerdict v = judgeProbe("avrdude: something new went wrong", c.outcome);
        EXPECT_FALSE(v.passed);
        ASSERT_EQ(v.lines.size(), 1u);
        EXPECT_EQ(v.lines[0].rfind("##### Error: AVRdude ", 0), 0u) << v.lines[0];
        EXPECT_NE(v.lines[0].find(c.says), std::string::npos) << v.lines[0];
    }
}

}  // namespace
}  // namespace vorn::finalize::test
