#pragma once
// A simulated board bound as the driver, in virtual time, reached through the
// real link library: createDeviceList and connectDevice as the programs do.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/drivers/sim_driver.h"
#include "link/host.h"
#include "link/link_options.h"
#include "link/vorn_com.h"

namespace vorn::test {

// Knobs for tests that time the line itself: the adapter's latency timer off,
// so a byte reaches the PC when its stop bit ends (sim_latency_test.cpp times
// the timer).
inline const std::string lineAlone = "latency_ms=0";

class SimBoardTest : public ::testing::Test {
  protected:
    // Binds a simulated bus with these knobs.
    void start(const std::string& knobs = {}) {
        setHost(&clock);
        LinkOptions o;
        o.simKnobs = knobs;
        link.bindDriver(makeSimDriver(o));
        sim = dynamic_cast<SimDriver*>(link.driver());
        ASSERT_NE(sim, nullptr);
    }

    // start() and then connect the first adapter as the programs do.
    void startConnected(const std::string& knobs = {}) {
        start(knobs);
        std::string message;
        link.createDeviceList(message);
        ASSERT_EQ(message, "### FTDI Device list created");
        link.connectDevice(0, message);
        ASSERT_EQ(message, "### USB connected");
    }

    void TearDown() override {
        link.release();
        link.unbindDriver();
        setHost(nullptr);
    }

    sim::BoardModel& board(int i = 0) { return sim->board(i); }
    uint64_t now() { return clock.nowUs(); }

    // Reads printed lines until one begins with "#" (the line feed that ends
    // each printed line is skipped), at most `max` lines.
    std::vector<std::string> readPrinted(size_t max = 20, uint32_t timeoutMs = 1000) {
        std::vector<std::string> lines;
        while (lines.size() < max) {
            std::string reply;
            link.readReply(timeoutMs, reply);
            if (reply == timeoutReply) break;
            if (!reply.empty() && reply[0] == '\n') reply.erase(0, 1);
            lines.push_back(reply);
            if (reply[0] == '#') break;
        }
        return lines;
    }

    VirtualTimeHost clock;
    Link link;
    SimDriver* sim = nullptr;
};

}  // namespace vorn::test
