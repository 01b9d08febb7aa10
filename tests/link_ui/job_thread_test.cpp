// A job on its worker reports to the window's thread in the order it made
// its reports, blocks only itself on a question, and a second job is refused
// while the first runs.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <atomic>
#include <vector>

#include "link/ui/job_thread.h"
#include "tests/support/wait_until.h"

namespace vorn::ui {
namespace {

TEST(JobThread, ReportsArriveInOrderOnTheWindowThreadAndASecondJobWaitsItsTurn) {
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    QObject window;
    JobThread jobs;
    std::vector<int> seen;
    bool allOnWindowThread = true;
    int finishedCount = 0;
    std::atomic<bool> release{false};
    QObject::connect(&jobs, &JobThread::finished, [&] { ++finishedCount; });
    const auto note = [&](int i) {
        allOnWindowThread = allOnWindowThread && QThread::currentThread() == window.thread();
        seen.push_back(i);
    };
    int answer = 0;
    ASSERT_TRUE(jobs.start([&] {
        postToWindowThread(&window, [&] { note(1); });
        onWindowThread(&window, [&] { note(2), answer = 42; });
        postToWindowThread(&window, [&] { note(3); });
        while (!release.load()) QThread::msleep(1);
    }));
    EXPECT_TRUE(jobs.running());
    EXPECT_FALSE(jobs.start([] {}));
    EXPECT_TRUE(waitUntil("the job's three reports", [&] {
        QCoreApplication::processEvents();
        return seen.size() >= 3;
    }));
    EXPECT_EQ(answer, 42);
    EXPECT_TRUE(jobs.running());
    release = true;
    jobs.waitForEnd();
    EXPECT_FALSE(jobs.running());
    EXPECT_EQ(finishedCount, 1);
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(allOnWindowThread);
    // Once ended, the next job starts.
    ASSERT_TRUE(jobs.start([&] { postToWindowThread(&window, [&] { note(4); }); }));
    jobs.waitForEnd();
    EXPECT_EQ(seen.back(), 4);
    EXPECT_EQ(finishedCount, 2);
}

}  // namespace
}  // namespace vorn::ui
