// Notifications posted from a comm-event thread run in the Qt main thread, in
// order, and stop with the notifications.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <thread>

#include "link/ftdi/chip_registry.h"
#include "link/ftdi/ftdi_chip.h"
#include "link/ui/event_loop_poster.h"
#include "tests/support/wait_until.h"

namespace vorn {
namespace {

TEST(EventLoopPoster, DeliversInTheMainThreadInOrder) {
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    tftdichip chip(nullptr);
    std::vector<int> seen;
    std::thread::id where;
    chip.setupCommEvents(nullptr, [&](tftdichip*) { seen.push_back(2), where = std::this_thread::get_id(); },
                         [&](tftdichip*) { seen.push_back(3); });
    {
        CommEventNotifications notifications(ui::eventLoopPoster());
        commChipRegistry()->add(registryKey(&chip), &chip);
        std::thread poster([&] {
            for (int i = 0; i < 3; ++i) {
                postCommMessage(WM_FTDI_TXEMPTY, &chip);
                postCommMessage(WM_FTDI_ERROR, &chip);
            }
        });
        poster.join();
        EXPECT_TRUE(waitUntil("the event loop ran all six notifications", [&] {
            QCoreApplication::processEvents();
            return seen.size() >= 6;
        }));
        EXPECT_EQ(seen, (std::vector<int>{2, 3, 2, 3, 2, 3}));
        EXPECT_EQ(where, std::this_thread::get_id());
        commChipRegistry()->remove(registryKey(&chip));
    }
    // After the end of the notifications nothing more arrives.
    postCommMessage(WM_FTDI_ERROR, &chip);
    QCoreApplication::processEvents();
    EXPECT_EQ(seen.size(), 6u);
}

}  // namespace
}  // namespace vorn
