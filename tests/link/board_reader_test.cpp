// The one reader of the board's bytes: every framing against every way a read
// can end, in virtual time, on a scripted wire.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "link/board_reader.h"
#include "link/host.h"
#include "link/vorn_com.h"
#include "tests/link/wire_driver.h"

namespace vorn {
namespace {

// The scripted wire whose adapter can be pulled at a given time: from then
// on its status calls are refused and the driver says the device is gone.
class PullableWire : public test::WireDriver {
public:
    uint64_t pullAtUs = UINT64_MAX;
    // A wait wakes when the cable is pulled, as the driver's event would.
    void waitForData(ftdi::FT_HANDLE h, uint32_t timeoutMs) override {
        const uint64_t until = host().nowUs() + uint64_t(timeoutMs) * 1000;
        if (until < pullAtUs || (!rx.empty() && rx.front().atUs < pullAtUs)) {
            test::WireDriver::waitForData(h, timeoutMs);
            return;
        }
        host().sleepUntilUs(pullAtUs);
        open = false;  // refuses every call from now on
        pulled = true;
    }
    bool lastErrorWasDeviceGone() const override { return pulled; }
    bool pulled = false;
};

constexpr uint64_t never = UINT64_MAX;

struct ReadCase {
    const char* name;
    ReadKind kind;
    Framing framing;
    std::string bytes;        // arriving from 10 ms on, a byte every `gapUs`
    uint64_t gapUs;
    uint32_t totalMs, silenceMs;
    int maxLines;
    uint64_t pullAtMs, stopAtMs;  // a stop is seen at the next pass (100 ms)
    // What is expected.
    WaitEnd end;
    bool silent, closed;
    std::vector<std::string> lines;  // a begun line handed over at the end: "~" before it
    std::string reply;
    uint32_t minMs, maxMs;
};

std::ostream& operator<<(std::ostream& o, const ReadCase& c) { return o << c.name; }

class BoardReader : public ::testing::TestWithParam<ReadCase> {
protected:
    void SetUp() override {
        setHost(&clock);
        wire = new PullableWire;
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
    VirtualTimeHost clock;
    Link link;
    PullableWire* wire = nullptr;
};

TEST_P(BoardReader, EndsAsItsFramingAndLimitsSay) {
    const ReadCase& c = GetParam();
    link.setFraming(c.framing);
    wire->arrive(c.bytes, 10'000, c.gapUs);
    if (c.pullAtMs != never) wire->pullAtUs = c.pullAtMs * 1000;
    const uint64_t t0 = clock.nowUs();
    BoardRead how;
    how.kind = c.kind;
    how.totalMs = c.totalMs;
    how.silenceMs = c.silenceMs;
    how.maxLines = c.maxLines;
    how.passMs = 100;
    std::vector<std::string> lines;
    how.line = [&](const std::string& l, bool complete) { lines.push_back((complete ? "" : "~") + l); };
    if (c.stopAtMs != never) how.stop = [&] { return clock.nowUs() - t0 >= c.stopAtMs * 1000; };

    const ReadResult r = readBoard(link, how);
    const uint64_t tookMs = (clock.nowUs() - t0) / 1000;
    EXPECT_EQ(r.end, c.end);
    EXPECT_EQ(r.silent, c.silent);
    EXPECT_EQ(r.adapterGone, c.pullAtMs != never);
    EXPECT_EQ(lines, c.lines);
    if (c.kind == ReadKind::Reply) {
        EXPECT_EQ(r.reply, c.reply);
    } else {
        EXPECT_EQ(r.closed, c.closed);
        EXPECT_EQ(r.lines + (r.partialShown ? 1 : 0), int(lines.size()));
    }
    EXPECT_GE(tookMs, c.minMs);
    EXPECT_LE(tookMs, c.maxMs);
    EXPECT_TRUE(wire->written().empty()) << "a read sends nothing";
}

const ReadKind R = ReadKind::Reply, L = ReadKind::Lines;
const Framing Ln = Framing::Line, Pr = Framing::Prompt;
const uint64_t gap = 174;  // a byte's time at 57600 baud, in us

INSTANTIATE_TEST_SUITE_P(
    FramingsAndEndings, BoardReader,
    ::testing::Values(
        // ---- a reply line: kept whole, control bytes and all
        ReadCase{"ReplyDone", R, Ln, "\n253=1\r", gap, 501, 0, 0, never, never,
                 WaitEnd::Done, false, false, {}, "\n253=1\r", 10, 12},
        ReadCase{"ReplyTotal", R, Ln, "", gap, 501, 0, 0, never, never,
                 WaitEnd::TimedOut, false, false, {}, "-9999", 501, 502},
        // Its carriage return came after the limit: late is no reply.
        ReadCase{"ReplyCompletedLate", R, Ln, "253=1\r", 100'000, 501, 0, 0, never, never,
                 WaitEnd::TimedOut, false, false, {}, "-9999", 501, 511},
        ReadCase{"ReplyGone", R, Ln, "25", gap, 501, 0, 0, 50, never,
                 WaitEnd::LinkLost, false, false, {}, "-9999", 50, 60},
        ReadCase{"ReplyStop", R, Ln, "", gap, 501, 0, 0, never, 120,
                 WaitEnd::Cancelled, false, false, {}, "-9999", 120, 200},
        // ---- a reply with prompt framing: up to ">", control bytes dropped
        ReadCase{"PromptReplyDone", R, Pr, "\r\n12 ok>", gap, 501, 0, 0, never, never,
                 WaitEnd::Done, false, false, {}, "12 ok", 10, 12},
        ReadCase{"PromptReplyTotal", R, Pr, "12 ok", gap, 501, 0, 0, never, never,
                 WaitEnd::TimedOut, false, false, {}, "-9999", 501, 502},
        // ---- printed lines up to the "#" line
        ReadCase{"LinesDone", L, Ln, "A\n\rB\r# done\rafter", gap, 60000, 1000, 0, never, never,
                 WaitEnd::Done, false, true, {"A", "B", "# done"}, "", 10, 12},
        ReadCase{"LinesSilence", L, Ln, "A\rpart", gap, 60000, 1000, 0, never, never,
                 WaitEnd::TimedOut, true, false, {"A", "~part"}, "", 1010, 1012},
        // A board that keeps printing, a line every 300 ms: the total limit.
        ReadCase{"LinesTotal", L, Ln, std::string(40, '\r'), 300'000, 3000, 1000, 0, never, never,
                 WaitEnd::TimedOut, false, false, std::vector<std::string>(10, ""), "", 3000, 3001},
        ReadCase{"LinesGone", L, Ln, "A\rpar", gap, 60000, 1000, 0, 200, never,
                 WaitEnd::LinkLost, false, false, {"A", "~par"}, "", 200, 211},
        ReadCase{"LinesStop", L, Ln, "A\rpar", gap, 60000, 1000, 0, never, 300,
                 WaitEnd::Cancelled, false, false, {"A", "~par"}, "", 300, 400},
        ReadCase{"LinesLimit", L, Ln, "A\rB\rC\r", gap, 60000, 1000, 2, never, never,
                 WaitEnd::Done, false, false, {"A", "B"}, "", 10, 12},
        // ---- printed lines with prompt framing: "#" closes nothing, ">" does
        ReadCase{"PromptLinesDone", L, Pr, "# hi\rlast>", gap, 60000, 1000, 0, never, never,
                 WaitEnd::Done, false, true, {"# hi", "last"}, "", 10, 12},
        ReadCase{"PromptLinesSilence", L, Pr, "# hi\r", gap, 60000, 1000, 0, never, never,
                 WaitEnd::TimedOut, true, false, {"# hi"}, "", 1010, 1012},
        ReadCase{"PromptLinesLimit", L, Pr, "a\rb\rc>", gap, 60000, 1000, 1, never, never,
                 WaitEnd::Done, false, false, {"a"}, "", 10, 12}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BoardReader, LinesOfAClosedLinkEndAtOnceAndAReplyWaitsItsTime) {
    link.close();
    BoardRead lines;
    lines.kind = ReadKind::Lines;
    lines.totalMs = 60000;
    EXPECT_EQ(readBoard(link, lines).end, WaitEnd::LinkLost);
    EXPECT_EQ(clock.nowUs(), 0u);
    BoardRead reply;
    reply.totalMs = 501;
    const ReadResult r = readBoard(link, reply);
    EXPECT_EQ(r.end, WaitEnd::TimedOut);
    EXPECT_EQ(r.reply, "-9999");
    EXPECT_EQ(clock.nowUs() / 1000, 501u);
}

// A job's stop request reaches the queries it makes through its link: the
// reply read ends at once instead of waiting out its time.
TEST_F(BoardReader, AQueryEndsAtTheLinksStopTest) {
    std::string reply;
    link.setStopTest([&] { return clock.nowUs() >= 100'000; });
    link.queryParam(253, reply);
    EXPECT_EQ(reply, "-9999");
    EXPECT_GE(clock.nowUs(), 100'000u);
    EXPECT_LE(clock.nowUs(), 111'000u);
    link.setStopTest({});
    const uint64_t t0 = clock.nowUs();
    link.queryParam(253, reply);
    EXPECT_EQ(clock.nowUs() - t0, 501'000u);
}

// The host's observer (a test's hook, vornctl's Ctrl-C poll) runs while the
// board is quiet, as often as asked, and a stop it makes is seen at once.
TEST_F(BoardReader, HostPassesRunWhileTheBoardIsQuietAndTheirStopIsSeen) {
    int passes = 0;
    bool stopNow = false;
    clock.setWaitObserver([&] { stopNow = ++passes == 5; });
    BoardRead how;
    how.kind = ReadKind::Lines;
    how.totalMs = 60000;
    how.silenceMs = 60000;
    how.passMs = 100;
    how.hostPasses = true;
    how.stop = [&] { return stopNow; };
    const ReadResult r = readBoard(link, how);
    clock.setWaitObserver({});
    EXPECT_EQ(r.end, WaitEnd::Cancelled);
    EXPECT_EQ(passes, 5);
    EXPECT_GE(r.elapsedMs, 500u);
    EXPECT_LE(r.elapsedMs, 506u);
}

}  // namespace
}  // namespace vorn
