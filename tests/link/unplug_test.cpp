// A read on an adapter that went away ends at once with the time-out text,
// and the driver says why.
#include <gtest/gtest.h>

#include "link/drivers/driver.h"
#include "link/host.h"
#include "link/link_options.h"
#include "link/vorn_com.h"

namespace vorn {
namespace {

TEST(UnplugTest, ReadOnAGoneAdapterEndsAtOnce) {
    vorn::Link link;
    VirtualTimeHost clock;
    setHost(&clock);
    LinkOptions o;
    o.driver = "sim";
    o.simKnobs = "unplug_after=12";
    ASSERT_EQ(bindDriverFromOptions(link, o), "");
    std::string msg, reply;
    link.createDeviceList(msg);
    link.connectDevice(0, msg);
    ASSERT_TRUE(link.connected);
    link.queryParam(253, reply);  // the cable is pulled in the middle of this exchange
    uint64_t before = clock.nowUs();
    link.queryParam(253, reply);
    EXPECT_EQ(reply, "-9999");
    EXPECT_LT(clock.nowUs() - before, 10'000u);
    EXPECT_TRUE(link.driver()->lastErrorWasDeviceGone());
    link.release();
    link.unbindDriver();
    setHost(nullptr);
}

}  // namespace
}  // namespace vorn
