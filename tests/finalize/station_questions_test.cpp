// The station's questions come one at a time: a question asked from a slot's
// worker while another slot's box is open waits for it, and each worker goes
// on only once its own question was answered.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <atomic>
#include <thread>

#include "finalize/station_questions.h"
#include "link/ui/scripted_prompter.h"
#include "tests/support/wait_until.h"

namespace vorn::finalize::test {
namespace {

// A prompter whose first box stays open (its own event loop running) until
// another question waits behind it.
class SlowPrompter : public ui::ScriptedPrompter {
  public:
    StationQuestions* questions = nullptr;
    QStringList events;
    std::atomic<bool> firstOpen{false};
    void message(const QString& text, Icon icon, const QString& title) override {
        events << QStringLiteral("open ") + text;
        if (events.size() == 1) {
            firstOpen = true;
            EXPECT_TRUE(waitUntil("a second question waits", [&] {
                QCoreApplication::processEvents(QEventLoop::AllEvents);
                return questions->waiting() > 0;
            }));
        }
        ui::ScriptedPrompter::message(text, icon, title);
        events << QStringLiteral("close ") + text;
    }
};

TEST(StationQuestions, OneAtATimeEachToItsOwnAsker) {
    SlowPrompter prompter;
    StationQuestions questions(prompter);
    prompter.questions = &questions;
    std::atomic<int> answered{0};
    auto asker = [&](const QString& text, bool second) {
        return std::thread([&, text, second] {
            // The second asks while the first's box is open.
            while (second && !prompter.firstOpen) std::this_thread::yield();
            questions.ask(
                [text](ui::Prompter& p) { p.message(text, ui::Prompter::Icon::Information, {}); });
            ++answered;
        });
    };
    std::thread a = asker(QStringLiteral("slot 1"), false);
    std::thread b = asker(QStringLiteral("slot 2"), true);
    ASSERT_TRUE(waitUntil("both were answered", [&] {
        QCoreApplication::processEvents();
        return answered == 2;
    }));
    a.join();
    b.join();
    EXPECT_EQ(prompter.events,
              (QStringList{QStringLiteral("open slot 1"), QStringLiteral("close slot 1"),
                           QStringLiteral("open slot 2"), QStringLiteral("close slot 2")}));
}

// Closing the station drops the questions not yet shown: their workers go on
// with nothing chosen instead of waiting for ever.
TEST(StationQuestions, DroppedWhenTheStationCloses) {
    ui::ScriptedPrompter prompter;
    auto questions = std::make_unique<StationQuestions>(prompter);
    std::atomic<bool> done{false};
    bool asked = false;
    std::thread worker([&] {
        questions->ask([&](ui::Prompter&) { asked = true; });
        done = true;
    });
    questions->dropWaiting();
    ASSERT_TRUE(waitUntil("the worker went on", [&] {
        QCoreApplication::processEvents();
        return done.load();
    }));
    worker.join();
    EXPECT_FALSE(asked);
}

}  // namespace
}  // namespace vorn::finalize::test
