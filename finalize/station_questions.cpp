#include "finalize/station_questions.h"

#include <QThread>
#include <future>

#include "link/ui/job_thread.h"
#include "link/ui/prompter.h"

namespace vorn::finalize {

struct StationQuestions::Waiting {
    std::function<void(ui::Prompter&)> question;
    std::promise<void> answered;
};

StationQuestions::StationQuestions(ui::Prompter& prompter, QObject* parent)
    : QObject(parent), m_prompter(prompter) {}

StationQuestions::~StationQuestions() {
    dropWaiting();
}

void StationQuestions::ask(std::function<void(ui::Prompter&)> question) {
    auto w = std::make_shared<Waiting>();
    w->question = std::move(question);
    std::future<void> done = w->answered.get_future();
    ui::postToWindowThread(this, [this, w] {
        m_waiting.push_back(w);
        showNext();
    });
    if (QThread::currentThread() == thread()) return;
    done.wait();
}

void StationQuestions::showNext() {
    // A box open already: the question is shown once it was answered (this
    // loop, further down the stack, takes it).
    if (m_showing) return;
    m_showing = true;
    while (!m_waiting.empty()) {
        std::shared_ptr<Waiting> w = std::move(m_waiting.front());
        m_waiting.pop_front();
        // Whatever the box meets, the slot that asked goes on.
        if (!m_dropping) try {
                w->question(m_prompter);
            } catch (...) {
            }
        w->answered.set_value();
    }
    m_showing = false;
}

void StationQuestions::dropWaiting() {
    m_dropping = true;
    while (!m_waiting.empty()) {
        m_waiting.front()->answered.set_value();
        m_waiting.pop_front();
    }
}

}  // namespace vorn::finalize
