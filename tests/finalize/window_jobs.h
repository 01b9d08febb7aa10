#pragma once
// How a finalizer window test meets the window's job thread. A job runs on
// the worker; the test's thread is the window's and runs its event loop
// until the job has ended (settle), so what the job reports has reached the
// widgets when the test looks. A test acts "while" a job waits through a
// pump hook: the host's wait observer runs on the worker at every pass of a
// wait and hands the hook to the window's thread, the worker waiting until it
// has run, so a press of a button lands at the same step every time.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <functional>

#include "finalize/main_window.h"
#include "link/host.h"
#include "link/ui/job_thread.h"
#include "tests/support/wait_until.h"

namespace vorn::finalize::test {

// A hook the test sets on its own thread and the worker asks for: only
// whether one is set crosses threads, the hook itself runs on the window's.
class PumpHook {
public:
    PumpHook& operator=(std::function<void()> fn) {
        m_fn = std::move(fn);
        m_set = bool(m_fn);
        return *this;
    }
    PumpHook& operator=(std::nullptr_t) {
        m_fn = nullptr;
        m_set = false;
        return *this;
    }
    explicit operator bool() const { return m_set.load(); }
    void operator()() {
        if (m_fn) m_fn();
    }

private:
    std::function<void()> m_fn;
    std::atomic<bool> m_set{false};
};

// The wait observer of `clock`: `hook` on the window's thread at every pass.
inline void handHookToWindow(Host& clock, PumpHook& hook) {
    clock.setWaitObserver([&hook] {
        if (hook) ui::onWindowThread(QCoreApplication::instance(), [&hook] { hook(); });
    });
}

// Runs the window's event loop until its job has ended (at once when none
// runs); fails after `deadline`.
inline ::testing::AssertionResult settle(TForm1& window,
                                         std::chrono::milliseconds deadline = kWaitDeadline) {
    ui::JobThread& jobs = window.jobThread();
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (jobs.running()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return ::testing::AssertionFailure()
                   << "the window's job did not end within " << deadline.count() << " ms";
        QEventLoop loop;
        QObject::connect(&jobs, &ui::JobThread::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(left, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return ::testing::AssertionSuccess();
}

// While `on` holds, every job the window starts is settled before the click
// (or the call) that started it returns: a test reads the job's end right
// after it, as it did when jobs ran on the window's thread.
inline void settleEachJob(TForm1& window, const bool& on) {
    QObject::connect(&window.jobThread(), &ui::JobThread::started, &window, [&window, &on] {
        if (on) EXPECT_TRUE(settle(window));
    });
}

}  // namespace vorn::finalize::test
