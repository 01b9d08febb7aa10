// The adapter's latency timer: bytes from the board wait in the chip until a
// packet fills or the timer runs out, which is what a short reply costs on a
// real adapter left at Linux's 16 ms.
#include "sim/latency_timer.h"

#include <deque>

#include "tests/sim/sim_fixture.h"

namespace vorn::test {
namespace {

using sim::LatencyTimer;

struct Arrival {
    uint64_t atUs;
    int count;  // bytes arriving at atUs, back to back
};

struct TimerCase {
    const char* name;
    uint8_t ms;
    std::vector<Arrival> arrivals;
    uint64_t notYetUs;      // not every byte has reached the PC by then
    uint64_t allThereUs;    // everything has by then
    size_t firstDelivery;   // bytes in the first delivery
    uint16_t eventChar = 0;  // the bytes are 0, 1, 2...: 0x103 passes them on at the 4th
};

TEST(LatencyTimer, PassesBytesOnWhenAPacketFillsOrTheTimerRunsOut) {
    const std::vector<TimerCase> cases = {
        {"short reply waits for the timer", 16, {{1000, 1}, {2000, 4}}, 15999, 16000, 5},
        {"62 bytes fill a packet at once", 16, {{1000, 62}}, 999, 1000, 62},
        {"63rd byte waits for the next period", 16, {{1000, 63}}, 16999, 17000, 62},
        {"timer off passes each byte on", 0, {{1000, 3}}, 999, 1000, 1},
        {"1 ms timer", 1, {{2500, 4}}, 2999, 3000, 4},
        // Idle periods end in status-only packets: the grid stays where the
        // last full packet put it (62 bytes at 5000, then periods of 16 ms).
        {"grid follows the last full packet", 16, {{5000, 62}, {40000, 2}}, 52999, 53000, 62},
        // The event character goes out at once with what came before it; the
        // bytes after it wait for the timer, which restarted with it.
        {"event character passes its bytes on at once", 16, {{1000, 6}}, 16999, 17000, 4, 0x103},
        {"event character not enabled", 16, {{1000, 6}}, 15999, 16000, 6, 0x003},
        {"event character at 1 ms", 1, {{2500, 4}}, 2499, 2500, 4, 0x103},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LatencyTimer timer(c.ms, c.eventChar);
        std::deque<uint8_t> pc;
        std::vector<size_t> deliveries;
        size_t total = 0;
        for (const auto& a : c.arrivals) total += size_t(a.count);
        uint8_t next = 0;
        auto seen = [&](uint64_t t) {
            size_t before = pc.size();
            timer.release(t, pc);
            if (pc.size() > before) deliveries.push_back(pc.size() - before);
        };
        bool checked = false;
        auto checkNotYet = [&] {
            seen(c.notYetUs);
            EXPECT_LT(pc.size(), total) << "every byte came by " << c.notYetUs;
            checked = true;
        };
        for (const auto& a : c.arrivals)
            for (int i = 0; i < a.count; ++i) {
                if (!checked && a.atUs > c.notYetUs) checkNotYet();
                size_t before = pc.size();
                timer.arrive(next++, a.atUs, pc);
                if (pc.size() > before) deliveries.push_back(pc.size() - before);
            }
        if (!checked) checkNotYet();
        seen(c.allThereUs);
        ASSERT_EQ(pc.size(), total) << "not all bytes by " << c.allThereUs;
        for (size_t i = 0; i < pc.size(); ++i) EXPECT_EQ(pc[i], uint8_t(i)) << "order";
        ASSERT_FALSE(deliveries.empty());
        EXPECT_EQ(deliveries.front(), c.firstDelivery);
        EXPECT_EQ(timer.dueUs(), sim::neverUs);
    }
}

using SimLatency = SimBoardTest;

// Ten "253?" exchanges, each begun as soon as the last reply came: the virtual
// time they take, and every byte the board heard.
struct Exchanges {
    uint64_t us;
    std::vector<uint8_t> heard;
};

Exchanges tenQueries(Link& link, VirtualTimeHost& clock, SimDriver* sim) {
    std::string reply;
    link.queryParam(253, reply);  // the first exchange starts off the timer's grid
    EXPECT_EQ(reply, "253=1 ready\r");
    const uint64_t t0 = clock.nowUs();
    for (int i = 0; i < 10; ++i) {
        link.queryParam(253, reply);
        EXPECT_EQ(reply, "253=1 ready\r");
    }
    std::vector<uint8_t> heard;
    for (const auto& b : sim->board().received()) heard.push_back(b.b);
    return {clock.nowUs() - t0, heard};
}

TEST_F(SimLatency, EveryShortExchangeWaitsForTheTimerAndSettingItToOneMsEndsThat) {
    // One exchange on the line: 5 bytes out, 200 us, 12 bytes back.
    const uint64_t floorUs = sim::wireUs(5) + sim::firmwareDelayUs + sim::wireUs(12);

    startConnected("latency_ms=0");
    const Exchanges none = tenQueries(link, clock, sim);
    TearDown();

    startConnected();  // 16 ms, as Linux leaves a fresh adapter
    EXPECT_EQ(sim->adapter().latencyMs(), 16);
    const Exchanges fresh = tenQueries(link, clock, sim);
    ASSERT_TRUE(link.linkChip->setLatencyTimer(1));
    EXPECT_EQ(sim->adapter().latencyMs(), 1);
    const Exchanges fast = tenQueries(link, clock, sim);

    EXPECT_NEAR(double(none.us), 10.0 * floorUs, 10 * 50.0);
    // Each reply waits for the next 16 ms period to end.
    EXPECT_NEAR(double(fresh.us), 10 * 16000.0, 10 * 100.0);
    EXPECT_LE(fast.us, 10 * (floorUs + 1000));
    // The timer changes when bytes are passed on, never what crosses the line.
    EXPECT_EQ(fresh.heard, none.heard);
}

TEST_F(SimLatency, CrAsEventCharacterPassesEveryReplyOnAtItsEndWhateverTheTimer) {
    const uint64_t floorUs = sim::wireUs(5) + sim::firmwareDelayUs + sim::wireUs(12);
    startConnected("latency_ms=0");
    const Exchanges none = tenQueries(link, clock, sim);
    TearDown();

    startConnected("event_char=0x10d");  // 16 ms
    EXPECT_EQ(sim->adapter().eventChar(), 0x10d);
    const Exchanges slow = tenQueries(link, clock, sim);
    EXPECT_NEAR(double(slow.us), 10.0 * floorUs, 10 * 50.0);
    // A reply that does not end with it still waits for the timer.
    sim->adapter().setEventChar(0x100 | '#');
    const Exchanges other = tenQueries(link, clock, sim);
    EXPECT_NEAR(double(other.us), 10 * 16000.0, 10 * 100.0);
    // Timing only: the board heard the same bytes, and every reply read the same.
    EXPECT_EQ(slow.heard, none.heard);
    TearDown();

    startConnected("latency_ms=4,event_char=0x10d");
    sim->adapter().setEventChar(0);
    ASSERT_TRUE(link.linkChip->cycleDevice());
    EXPECT_EQ(sim->adapter().eventChar(), 0x10d) << "a port cycle restores the plug-in setting";
}

TEST_F(SimLatency, KnobSetsTheTimerAPortCycleRestores) {
    startConnected("latency_ms=4");
    EXPECT_EQ(sim->adapter().latencyMs(), 4);
    EXPECT_FALSE(link.linkChip->setLatencyTimer(0)) << "the chip takes 1 to 255 ms";
    ASSERT_TRUE(link.linkChip->setLatencyTimer(1));
    ASSERT_TRUE(link.linkChip->cycleDevice());
    EXPECT_EQ(sim->adapter().latencyMs(), 4);
}

}  // namespace
}  // namespace vorn::test
