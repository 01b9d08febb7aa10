#pragma once
// The one way a test waits for what another thread, process, pseudo-terminal
// or real timer does: poll the condition until it holds or a generous deadline
// passes. A fixed sleep followed by an assertion fails on a busy machine (CI
// shares its cores, and the thread sanitizer slows everything many times);
// a deadline of seconds costs nothing when things go right, since the wait
// ends as soon as the condition holds.
//
//   ASSERT_TRUE(waitUntil("the handler saw the received data", [&] {
//       deliverCommMessages();  // the condition may do what a poll needs
//       return received > 0;
//   }));

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

// Long enough for a loaded machine under a sanitizer; only a real fault
// waits it out.
inline constexpr std::chrono::milliseconds kWaitDeadline{20000};

template <class Condition>
::testing::AssertionResult waitUntil(const std::string& what, Condition&& holds,
                                     std::chrono::milliseconds deadline = kWaitDeadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        if (holds()) return ::testing::AssertionSuccess();
        if (std::chrono::steady_clock::now() >= end)
            return ::testing::AssertionFailure()
                   << "never happened within " << deadline.count() << " ms: " << what;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}
