#pragma once
// The station on simulated boards (one adapter each, `adapters=N`), in
// virtual time shared by every slot's worker. Boxes are answered by a
// ScriptedPrompter; the station's own timer is stopped (tests rescan by hand).

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>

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
        handHookToWindow(host(), onPump);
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

    void TearDown() override {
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

    // The records of the production log, by the serial text of their adapter.
    QMap<QString, QJsonObject> recordsBySerial() {
        QMap<QString, QJsonObject> out;
        LogReadCounts counts;
        QString error;
        readLog(
            productionLogIn(folder.path()),
            [&](const QJsonObject& r) {
                out.insert(r.value(QLatin1String("adapter"))
                               .toObject()
                               .value(QLatin1String("serial"))
                               .toString(),
                           r);
            },
            counts, error);
        return out;
    }

    VirtualTimeHost clock;
    QTemporaryDir folder;
    std::shared_ptr<Driver> driver;
    SimDriver* sim = nullptr;
    ui::ScriptedPrompter* prompter = nullptr;  // owned by the station
    std::unique_ptr<StationWindow> station;
    PumpHook onPump;
};

}  // namespace vorn::finalize::test
