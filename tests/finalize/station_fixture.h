#pragma once
// The station on simulated boards (one adapter each, `adapters=N`), in
// virtual time shared by every slot's worker. Boxes are answered by a
// ScriptedPrompter; the station's own timer is stopped (tests rescan by hand).

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "finalize/production_log.h"
#include "finalize/station_window.h"
#include "link/host.h"
#include "link/link_options.h"
#include "link/ui/scripted_prompter.h"
#include "sim/sim_driver.h"
#include "tests/finalize/window_jobs.h"
#include "tests/support/wait_until.h"

namespace vorn::finalize::test {

class StationTest : public ::testing::Test {
  protected:
    void start(int adapters, const std::string& knobs = {}) {
        ASSERT_TRUE(folder.isValid());
        setHost(&clock);
        // At every pass of a wait: a held slot's worker waits to be let go;
        // the pump hook runs on the window's thread, as window_jobs.h hands
        // it; then the worker waits for its turn (see Turns).
        clock.setWaitObserver([this] {
            turns.leave();
            for (int i = 0; i < station->slotCount(); ++i)
                if ((held.load() >> i & 1) && station->slot(i).onWorker())
                    while (!letGo.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (onPump) ui::onWindowThread(QCoreApplication::instance(), [this] { onPump(); });
            turns.enter([this](std::thread::id worker) {
                for (int i = 0; i < station->slotCount(); ++i)
                    if (station->slot(i).workerId() == worker) return !station->slot(i).running();
                return true;
            });
        });
        LinkOptions o;
        o.simKnobs = "latency_ms=1,adapters=" + std::to_string(adapters) +
                     (knobs.empty() ? std::string() : "," + knobs);
        driver = std::shared_ptr<Driver>(makeSimDriver(o));
        sim = dynamic_cast<SimDriver*>(driver.get());
        ASSERT_NE(sim, nullptr);
        StationSettings s;
        s.comPattern = folder.filePath(QStringLiteral("tty%d")).toStdString();
        s.programFolder = folder.path() + QLatin1Char('/');
        prompter = new ui::ScriptedPrompter;
        station =
            std::make_unique<StationWindow>(driver, s, std::unique_ptr<ui::Prompter>(prompter));
        station->timer().stop();
    }

    // Ports another test of this process remembered are not this one's.
    void SetUp() override { QSettings().remove(QStringLiteral("station")); }

    void TearDown() override {
        letGo = true;
        if (station) {
            EXPECT_TRUE(settleAll());
        }
        station.reset();
        onPump = nullptr;
        host().setWaitObserver({});
        setHost(nullptr);
    }

    StationSlot& slot(int i) { return station->slot(i); }
    void tickAll() {
        for (int i = 0; i < station->slotCount(); ++i) slot(i).tick().setChecked(true);
    }

    // Runs the window's event loop until no slot runs a job; `watch` runs
    // at every tick of a timer of the loop's, 5 ms apart.
    ::testing::AssertionResult settleAll(const std::function<void()>& watch = {}) {
        QElapsedTimer waited;
        waited.start();
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (watch) watch();
            if (!station->anyRunning() || waited.elapsed() > kWaitDeadline.count()) loop.quit();
        });
        poll.start(5);
        if (station->anyRunning()) loop.exec();
        if (!station->anyRunning()) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "the station's jobs did not end within " << kWaitDeadline.count() << " ms";
    }

    // The records of the production log (one a job, each slot's test runs
    // one job), by the serial text of their adapter.
    QMap<QString, QJsonObject> recordsBySerial() {
        QMap<QString, QJsonObject> out;
        LogReadCounts counts;
        QString error;
        readLog(
            productionLogIn(folder.path()),
            [&](const QJsonObject& r) {
                const QString serial = r.value(QLatin1String("adapter"))
                                           .toObject()
                                           .value(QLatin1String("serial"))
                                           .toString();
                EXPECT_FALSE(out.contains(serial)) << "two records of " << serial.toStdString();
                out.insert(serial, r);
            },
            counts, error);
        // Several workers wrote into the one log: every line whole.
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        EXPECT_EQ(counts.unreadable, 0);
        EXPECT_FALSE(counts.tornLast);
        return out;
    }

    VirtualTimeHost clock;
    QTemporaryDir folder;
    std::shared_ptr<Driver> driver;
    SimDriver* sim = nullptr;
    ui::ScriptedPrompter* prompter = nullptr;  // owned by the station
    std::unique_ptr<StationWindow> station;
    PumpHook onPump;
    // The slots' workers take turns from one wait to the next, in the order
    // they came to it: one virtual clock moves with every worker's sleeps,
    // and a worker whose reply wait overlapped another's long sleep would
    // find its board late. A worker keeps its turn until its next wait or
    // the end of its job.
    class Turns {
      public:
        void leave() {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_taken && m_holder == std::this_thread::get_id()) m_taken = false;
            m_changed.notify_all();
        }
        // `ended`: whether a worker's job has ended (its turn is over).
        template <class Ended>
        void enter(Ended&& ended) {
            std::unique_lock<std::mutex> lock(m_mutex);
            const std::thread::id me = std::this_thread::get_id();
            m_queue.push_back(me);
            while (m_queue.front() != me || (m_taken && !ended(m_holder)))
                m_changed.wait_for(lock, std::chrono::milliseconds(1));
            m_queue.pop_front();
            m_taken = true;
            m_holder = me;
            m_changed.notify_all();
        }

      private:
        std::mutex m_mutex;
        std::condition_variable m_changed;
        std::deque<std::thread::id> m_queue;
        std::thread::id m_holder;
        bool m_taken = false;
    };
    Turns turns;
    // The slots (bit i: slot i) whose workers wait at their waits until letGo. One shared
    // virtual clock moves with every worker's sleeps: a silent board's long
    // waits would make a board that answers look late to its own reader.
    // Held, it waits its minutes once the others are done, as it would
    // in real time, where their seconds end long before.
    std::atomic<unsigned> held{0};
    std::atomic<bool> letGo{false};
};

}  // namespace vorn::finalize::test
