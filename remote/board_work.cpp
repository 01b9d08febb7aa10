/*
 * Queues steps and runs them one at a time on this object's thread, each only when no worker job
 * runs. A step may start one job through run(), which holds the queue until JobThread's finished
 * signal reaches jobEnded. jobEnded calls the job's done, shows any exception the job raised, then
 * resumes the queue through next(), which emits idle once nothing runs or waits.
 */
#include "remote/board_work.h"

#include <utility>

#include "link/ui/guard.h"

namespace vorn::remote {

BoardWork::BoardWork(std::function<vorn::ui::Prompter&()> prompter, QObject* parent)
    : QObject(parent), m_prompter(std::move(prompter)) {
    connect(&m_thread, &vorn::ui::JobThread::finished, this, &BoardWork::jobEnded);
}

BoardWork::~BoardWork() { close(); }

void BoardWork::whenFree(const QString& name, std::function<void()> step) {
    if (m_closing) return;
    m_queue.push_back({name, std::move(step)});
    next();
}

void BoardWork::run(std::function<void()> job, std::function<void(bool)> done) {
    m_done = std::move(done);
    m_thread.start([this, job = std::move(job)] {
        try {
            job();
        } catch (...) {
            m_error = std::current_exception();
        }
    });
}

QString BoardWork::actionName() const {
    if (!m_current.isEmpty()) return m_current;
    for (const Step& s : m_queue)
        if (!s.name.isEmpty()) return s.name;
    return {};
}

void BoardWork::close() {
    m_closing = true;
    m_queue.clear();
    while (m_thread.running()) m_thread.waitForEnd();
}

void BoardWork::next() {
    // A step that queues another runs to its end first.
    if (m_inStep) return;
    while (!m_closing && !m_thread.running() && !m_queue.empty()) {
        Step step = std::move(m_queue.front());
        m_queue.pop_front();
        m_current = step.name;
        m_inStep = true;
        vorn::ui::runGuarded(m_prompter(), step.run);
        m_inStep = false;
        // A step that started a job keeps its name as m_current until jobEnded, and the running
        // job also stops this loop.
        if (!m_thread.running()) m_current.clear();
    }
    if (!busy()) emit idle();
}

void BoardWork::jobEnded() {
    m_current.clear();
    // Taken out before use: run() does not reset m_error, so the next job starts without one. A
    // done that starts another job also replaces m_done without destroying the function being run.
    const auto done = std::exchange(m_done, {});
    const std::exception_ptr error = std::exchange(m_error, nullptr);
    if (done) vorn::ui::runGuarded(m_prompter(), [&] { done(!error); });
    if (error) vorn::ui::runGuarded(m_prompter(), [&] { std::rethrow_exception(error); });
    next();
}

}  // namespace vorn::remote
