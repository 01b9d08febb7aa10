// The tty driver's event notification: a watcher thread signals the event
// the comm-event thread waits on. Labelled threaded: run under the thread
// sanitizer by the sanitizer job.

#include <gtest/gtest.h>

#include "link/ftdi/comm_event.h"
#include "link/ftdi/ftdi_chip.h"
#include "tests/drivers/tty_fixture.h"
#include "tests/support/wait_until.h"

namespace vorn {
namespace {

using namespace ftdi;
using testing::TtyDriverTest;

// The reply to "253?" ("253=1 ready\r"), all of it.
constexpr uint32_t kReplyBytes = 12;
const uint32_t kDeadlineMs = uint32_t(kWaitDeadline.count());

uint32_t queued(Driver& ep, FT_HANDLE h) {
    uint32_t n = 0;
    return ep.GetQueueStatus(h, &n) == FT_OK ? n : 0;
}

TEST_F(TtyDriverTest, ReceivedBytesSignalTheNotificationEvent) {
    FT_HANDLE h = open();
    CommEvent* ev = commEventCreate();
    ASSERT_EQ(ep().SetEventNotification(h, FT_EVENT_RXCHAR, ev), FT_OK);
    EXPECT_FALSE(commEventWait(ev, 30)) << "nothing arrived yet";
    char q[] = "253?\r";
    uint32_t n = 0;
    ASSERT_EQ(ep().Write(h, q, 5, &n), FT_OK);
    EXPECT_TRUE(commEventWait(ev, kDeadlineMs));
    uint32_t rx = 0, tx = 0, events = 0;
    ASSERT_EQ(ep().GetStatus(h, &rx, &tx, &events), FT_OK);
    EXPECT_GT(rx, 0u);
    EXPECT_EQ(events & FT_EVENT_RXCHAR, FT_EVENT_RXCHAR);
    EXPECT_EQ(events & FT_EVENT_MODEM_STATUS, 0u);
    // All of the reply first, so no late byte signals after the purge.
    ASSERT_TRUE(waitUntil("the whole reply arrived", [&] { return queued(ep(), h) >= kReplyBytes; }));
    ASSERT_EQ(ep().Purge(h, 1), FT_OK);
    for (int i = 0; i < 10 && commEventWait(ev, 50); ++i) {
    }  // signals for the reply's bytes may be pending
    EXPECT_FALSE(commEventWait(ev, 50)) << "no signal while nothing new arrives";

    // Switched off, the event is never touched again: its owner may free it.
    ASSERT_EQ(ep().SetEventNotification(h, 0, nullptr), FT_OK);
    commEventDestroy(ev);
    ASSERT_EQ(ep().Write(h, q, 5, &n), FT_OK);
    // The watcher wakes for the reply: it must leave the freed event alone
    // (the sanitizers see it if not).
    EXPECT_TRUE(waitUntil("the reply arrived with notification off",
                          [&] { return queued(ep(), h) >= kReplyBytes; }));
    EXPECT_EQ(ep().SetEventNotification(h, 4, nullptr), FT_NOT_SUPPORTED);
    EXPECT_EQ(ep().Close(h), FT_OK);
}

TEST_F(TtyDriverTest, TheWrappersEventWaitSeesReceivedBytes) {
    tftdichip chip(driver.get());
    ASSERT_TRUE(chip.openDeviceBySerial("VORNTTY1"));
    EventHandle ev = 0;
    ASSERT_TRUE(chip.createEventObject(fEventAny, ev));
    EXPECT_EQ(chip.waitForEventObject(ev, 20), fEventTimedOut);
    int32_t n = 0;
    ASSERT_TRUE(chip.write("253?\r", 5, n));
    EXPECT_EQ(chip.waitForEventObject(ev, kDeadlineMs), fEventRXChar);
    // Off before the event goes, as the comm-event thread does.
    ASSERT_EQ(ep().SetEventNotification(chip.fhandle, 0, nullptr), FT_OK);
    chip.closeEventObject(ev);
    chip.closeDevice();
}

}  // namespace
}  // namespace vorn
