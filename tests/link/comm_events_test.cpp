// The comm-event thread and the delivery of its notifications to the main
// thread. Real threads: the tests wait for what the thread does (or for it to
// have looked again, before asserting it did nothing), never for a fixed time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "link/drivers/driver.h"
#include "link/ftdi/chip_registry.h"
#include "link/ftdi/comm_event.h"
#include "link/ftdi/comm_notifier.h"
#include "link/ftdi/ftdi_chip.h"
#include "link/ftdi/ftdi_thread.h"
#include "link/ftdi/table_driver.h"
#include "link/vorn_com.h"
#include "tests/support/wait_until.h"

namespace vorn {
namespace {

// A thread-safe driver whose receive count, send queue and status failures
// the test sets; it signals the notification event like a real driver.
class EventDriver : public TableDriver {
  public:
    EventDriver() {
        self() = this;
        ep = {};
        ep.OpenEx = [](void*, uint32_t, ftdi::FT_HANDLE* h) -> ftdi::FT_STATUS {
            *h = self();
            return 0;
        };
        ep.Close = [](ftdi::FT_HANDLE) -> ftdi::FT_STATUS { return 0; };
        ep.Write = [](ftdi::FT_HANDLE, void*, uint32_t n, uint32_t* done) -> ftdi::FT_STATUS {
            self()->txPending.store(3);  // drains when the test says so
            *done = n;
            return 0;
        };
        ep.GetQueueStatus = [](ftdi::FT_HANDLE, uint32_t* n) -> ftdi::FT_STATUS {
            *n = self()->rx.load();
            return 0;
        };
        ep.GetStatus = [](ftdi::FT_HANDLE, uint32_t* rx, uint32_t* tx, uint32_t* ev) -> ftdi::FT_STATUS {
            auto* d = self();
            d->statusCalls.fetch_add(1);
            if (d->statusCallsBeforeFailure.load() == 0) return ftdi::FT_IO_ERROR;
            if (d->statusCallsBeforeFailure.load() > 0) d->statusCallsBeforeFailure.fetch_sub(1);
            *rx = d->rx.load();
            *tx = d->txPending.load();
            *ev = 0;
            return 0;
        };
        ep.SetEventNotification = [](ftdi::FT_HANDLE, uint32_t mask, void* e) -> ftdi::FT_STATUS {
            self()->mask.store(mask);
            self()->event.store(static_cast<ftdi::CommEvent*>(e));
            return 0;
        };
    }
    ~EventDriver() override { self() = nullptr; }
    const char* name() const override { return "events"; }
    const ftdi::EntryPoints& table() const override { return ep; }

    void dataArrives(uint32_t n) {
        rx.store(n);
        if (auto* e = event.load()) ftdi::commEventSignal(e);
    }

    ftdi::EntryPoints ep;
    std::atomic<uint32_t> rx{0}, txPending{0}, mask{0};
    std::atomic<int> statusCallsBeforeFailure{-1};  // -1: never fail
    std::atomic<int> statusCalls{0};                // the thread's looks, one or two a pass
    std::atomic<ftdi::CommEvent*> event{nullptr};

private:
    static EventDriver*& self() {
        static EventDriver* d = nullptr;
        return d;
    }
};

class CommEventTest : public ::testing::Test {
protected:
    Link link;
    void SetUp() override {
        startCommEventNotifications();
        driver = new EventDriver;
        link.bindDriver(std::unique_ptr<Driver>(driver));
        chip = std::make_unique<tftdichip>(link.driver());
        ASSERT_TRUE(chip->openDeviceBySerial("X"));
    }
    void TearDown() override {
        if (chip->fconnected) chip->closeDevice();
        chip.reset();
        link.unbindDriver();
        stopCommEventNotifications();
    }
    // Waits until the event thread has made a whole pass that began after
    // now, so whatever it saw then is posted: a pass looks at the status once
    // or twice, so three more looks end one.
    void aPassLater() {
        const int from = driver->statusCalls.load();
        ASSERT_TRUE(waitUntil("the event thread looked at the status again",
                              [&] { return driver->statusCalls.load() >= from + 3; }));
    }
    // Delivers what is posted until `done` holds.
    ::testing::AssertionResult deliveredUntil(const std::string& what, const std::function<bool()>& done) {
        return waitUntil(what, [&] {
            deliverCommMessages();
            return done();
        });
    }

    EventDriver* driver = nullptr;
    std::unique_ptr<tftdichip> chip;
    int received = 0, emptied = 0, errors = 0;
    int32_t lastLength = 0;
    void handlers() {
        chip->setupCommEvents([this](tftdichip*, int32_t n) { ++received, lastLength = n; },
                              [this](tftdichip*) { ++emptied; }, [this](tftdichip*) { ++errors; });
    }
};

TEST(ChipRegistryTest, HashSamplesAndBuckets) {
    EXPECT_EQ(registryHash("0"), 48u);
    EXPECT_EQ(registryHash("10"), 3184u);
    EXPECT_EQ(registryHash("12345678"), 6447u);

    // Three keys in one bucket, so unlinking at the head, middle and tail is seen.
    std::vector<std::string> same;
    uint32_t target = registryHash("1000");
    for (int k = 1000; same.size() < 3 && k < 5000000; ++k)
        if (registryHash(std::to_string(k)) == target) same.push_back(std::to_string(k));
    ASSERT_EQ(same.size(), 3u);
    ChipRegistry r;
    int a, b, c;
    r.add(same[0], &a);
    r.add(same[1], &b);
    r.add(same[2], &c);  // the head now
    EXPECT_EQ(r.bucket(target)->s, same[2]);
    EXPECT_EQ(r.lookup(same[0]), &a);
    r.remove("absent");
    r.remove(same[1]);  // middle
    EXPECT_EQ(r.lookup(same[1]), nullptr);
    EXPECT_EQ(r.lookup(same[0]), &a);
    r.remove(same[2]);  // head
    EXPECT_EQ(r.bucket(target)->s, same[0]);
    EXPECT_EQ(r.bucket(target)->prev, nullptr);
    r.remove(same[0]);
    EXPECT_EQ(r.bucket(target), nullptr);
}

TEST_F(CommEventTest, StartTwiceAndStopWithoutThreadAnswerFalse) {
    EXPECT_FALSE(chip->stopCommEvents());
    ASSERT_TRUE(chip->startCommEvents());
    EXPECT_FALSE(chip->startCommEvents());
    // Received characters and modem status.
    EXPECT_TRUE(waitUntil("the thread asked for notification of received characters and modem status",
                          [&] { return driver->mask.load() == 3u; }));
    EXPECT_EQ(commChipRegistry()->lookup(registryKey(chip.get())), chip.get());
    EXPECT_TRUE(chip->stopCommEvents());
    EXPECT_EQ(commChipRegistry()->lookup(registryKey(chip.get())), nullptr);
    // The driver no longer holds the event the thread freed.
    EXPECT_EQ(driver->event.load(), nullptr);
    EXPECT_EQ(driver->mask.load(), 0u);
    EXPECT_FALSE(chip->stopCommEvents());
}

TEST_F(CommEventTest, ReceivedDataReachesTheHandlerInTheMainThread) {
    handlers();
    ASSERT_TRUE(chip->startCommEvents());
    std::thread::id mainThread = std::this_thread::get_id(), calledIn;
    chip->e_onReceiveData = [&](tftdichip*, int32_t n) { ++received, lastLength = n, calledIn = std::this_thread::get_id(); };
    driver->dataArrives(7);
    ASSERT_TRUE(deliveredUntil("the received data reached the handler", [&] { return received > 0; }));
    EXPECT_EQ(lastLength, 7);
    EXPECT_EQ(calledIn, mainThread);
}

TEST_F(CommEventTest, MessagesAfterStopCallNoHandler) {
    handlers();
    ASSERT_TRUE(chip->startCommEvents());
    driver->dataArrives(2);
    aPassLater();
    ASSERT_TRUE(chip->stopCommEvents());
    postCommMessage(WM_FTDI_RXCHAR, chip.get());  // one more, as if it were late
    deliverCommMessages();
    EXPECT_EQ(received, 0);
}

TEST_F(CommEventTest, ExactlyOneSendQueueEmptyPerWrite) {
    handlers();
    ASSERT_TRUE(chip->startCommEvents());
    int32_t done = 0;
    ASSERT_TRUE(chip->write("abc", 3, done));
    aPassLater();
    deliverCommMessages();
    EXPECT_EQ(emptied, 0);  // still sending
    driver->txPending.store(0);
    EXPECT_TRUE(deliveredUntil("the empty send queue was reported", [&] { return emptied >= 1; }));
    aPassLater();
    deliverCommMessages();
    EXPECT_EQ(emptied, 1);  // nothing new written
    driver->txPending.store(0);
    ASSERT_TRUE(chip->write("d", 1, done));
    driver->txPending.store(0);
    EXPECT_TRUE(deliveredUntil("the second write's empty send queue was reported", [&] { return emptied >= 2; }));
    aPassLater();
    deliverCommMessages();
    EXPECT_EQ(emptied, 2);
}

TEST_F(CommEventTest, WithoutHandlersTheFlagIsStillCleared) {
    ASSERT_TRUE(chip->startCommEvents());
    int32_t done = 0;
    ASSERT_TRUE(chip->write("abc", 3, done));
    driver->txPending.store(0);
    EXPECT_TRUE(waitUntil("the thread cleared the sent flag", [&] { return !chip->dataHasBeenSent.load(); }));
    aPassLater();
    EXPECT_EQ(deliverCommMessages(), 0u);
}

TEST_F(CommEventTest, StatusFailures) {
    handlers();
    // A failing status inside the event wait is reported as an error...
    driver->statusCallsBeforeFailure.store(0);
    ASSERT_TRUE(chip->startCommEvents());
    EXPECT_TRUE(deliveredUntil("the failing status was reported as an error", [&] { return errors > 0; }));
    ASSERT_TRUE(chip->stopCommEvents());
    // ...while a failing send-queue status ends the body by itself.
    driver->statusCallsBeforeFailure.store(1);
    ASSERT_TRUE(chip->startCommEvents());
    ASSERT_NE(chip->thread, nullptr);
    EXPECT_TRUE(waitUntil("the thread ended by itself", [&] { return chip->thread->Finished(); }));
    EXPECT_FALSE(chip->startCommEvents());  // the ended thread is still held
    EXPECT_TRUE(chip->stopCommEvents());
}

TEST_F(CommEventTest, CloseAndDestroyStopTheThread) {
    ASSERT_TRUE(chip->startCommEvents());
    chip->closeDevice();
    EXPECT_EQ(chip->thread, nullptr);
    ASSERT_TRUE(chip->openDeviceBySerial("X"));
    ASSERT_TRUE(chip->startCommEvents());
    chip->closeDevice();
    ASSERT_TRUE(chip->startCommEvents());  // comm events may run while closed too
    chip.reset();                          // Destroy joins the thread
    chip = std::make_unique<tftdichip>(link.driver());
}

TEST_F(CommEventTest, PostedThroughTheProgramsEventLoopInOrder) {
    stopCommEventNotifications();
    std::vector<std::function<void()>> loop;
    std::mutex m;
    startCommEventNotifications([&](std::function<void()> f) {
        std::lock_guard<std::mutex> g(m);
        loop.push_back(std::move(f));
    });
    std::vector<uint32_t> seen;
    chip->setupCommEvents([&](tftdichip*, int32_t) { seen.push_back(WM_FTDI_RXCHAR); },
                          [&](tftdichip*) { seen.push_back(WM_FTDI_TXEMPTY); },
                          [&](tftdichip*) { seen.push_back(WM_FTDI_ERROR); });
    commChipRegistry()->add(registryKey(chip.get()), chip.get());
    driver->rx.store(1);
    postCommMessage(WM_FTDI_ERROR, chip.get());
    postCommMessage(WM_FTDI_RXCHAR, chip.get());
    postCommMessage(WM_FTDI_TXEMPTY, chip.get());
    for (auto& f : loop) f();
    EXPECT_EQ(seen, (std::vector<uint32_t>{WM_FTDI_ERROR, WM_FTDI_RXCHAR, WM_FTDI_TXEMPTY}));
    EXPECT_FALSE(ftdiWndProc(WM_APP + 4, 0, 0));
    commChipRegistry()->remove(registryKey(chip.get()));
}

}  // namespace
}  // namespace vorn
