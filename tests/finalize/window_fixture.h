#pragma once
// The finalizer's real window on the simulated board, in virtual time. Modal
// boxes and the device dialog are answered by a ScriptedPrompter; jobs run on
// the window's job thread, and each is settled before the click that started
// it returns (window_jobs.h), unless a test turns that off.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>

#include "finalize/about_box.h"
#include "sim/sim_driver.h"
#include "link/host.h"
#include "link/link_options.h"
#include "link/ui/deviceselect.h"
#include "link/ui/scripted_prompter.h"
#include "link/vorn_com.h"
#include "finalize/main_window.h"
#include "tests/finalize/window_jobs.h"
#include "sim/board_model.h"
#include "ui_main_window.h"

namespace vorn::finalize::test {

using ui::ScriptedPrompter;
using DialogAnswer = ScriptedPrompter::DialogAnswer;

class FinalizeWindowTest : public ::testing::Test {
protected:
    // Binds the simulated board with `knobs` and opens the window.
    void start(const std::string& knobs = {}) {
        ASSERT_TRUE(folder.isValid());
        setHost(realTime ? nullptr : &clock);
        handHookToWindow(host(), onPump);
        LinkOptions o;
        // The adapter's latency timer at the 1 ms the tty driver sets, unless
        // `knobs` say otherwise: at 16 the console would carry a note about it.
        o.simKnobs = "latency_ms=1" + (knobs.empty() ? std::string() : "," + knobs);
        link.bindDriver(makeSimDriver(o));
        sim = dynamic_cast<SimDriver*>(link.driver());
        ASSERT_NE(sim, nullptr);
        // COM ports are files in the test's folder; none exists unless a test
        // makes it.
        link.setComPortPattern(folder.filePath(QStringLiteral("tty%d")).toStdString());
        FinalizeSettings settings;
        settings.programFolder = folder.path() + QLatin1Char('/');
        prompter = new ScriptedPrompter;
        window = std::make_unique<TForm1>(link, settings, std::unique_ptr<ui::Prompter>(prompter));
        // The lamp's timer is real time; tests tick it by hand.
        window->Timer1().stop();
        settleEachJob(*window, settleJobs);
    }

    void TearDown() override {
        if (window) EXPECT_TRUE(settle(*window));
        window.reset();
        onPump = nullptr;
        link.release();
        link.unbindDriver();
        host().setWaitObserver({});
        setHost(nullptr);
    }

    Ui::TForm1& f() { return window->form(); }
    sim::BoardModel& board(int i = 0) { return sim->board(i); }
    QStringList console() { return window->consoleLines(); }
    bool consoleHas(const QString& line) { return console().contains(line); }
    uint64_t nowMs() { return clock.nowUs() / 1000; }

    // Device with the dialog answered as given (default: OK on row 0).
    void clickDevice(DialogAnswer answer = {}) {
        prompter->answerDialog(std::move(answer));
        f().BtnRescan->click();
    }
    // Device on a board that answers: the link ends open.
    void connectBoard() {
        clickDevice();
        ASSERT_TRUE(link.connected);
        ASSERT_TRUE(f().BtnClose->isVisibleTo(window.get()));
    }

    VirtualTimeHost clock;
    Link link;
    QTemporaryDir folder;
    SimDriver* sim = nullptr;
    ScriptedPrompter* prompter = nullptr;  // owned by the window
    std::unique_ptr<TForm1> window;
    // Runs at every pass of a job's wait, on the window's thread while the
    // job waits for it: the place to press a button "while" a job runs.
    PumpHook onPump;
    // Every job is settled before the click that started it returns.
    bool settleJobs = true;
    // The real clock instead of `clock` (set before start).
    bool realTime = false;
    // Clicks `button` and runs the window's messages until its job ended.
    template <class Button>
    void click(Button* button) {
        button->click();
        EXPECT_TRUE(settle(*window));
    }
};

inline const QString timedOutLine = QStringLiteral("##### Warning: No response or process timed out");
inline const QString cancelledLine = QStringLiteral("##### Warning: Process cancelled by user");

}  // namespace vorn::finalize::test
