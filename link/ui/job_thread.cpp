#include "link/ui/job_thread.h"

#include <QEventLoop>
#include <QMetaObject>
#include <QThread>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "link/ui/handed_call.h"

namespace vorn::ui {

JobThread::JobThread(QObject* parent) : QObject(parent) {}

JobThread::~JobThread() {
    waitForEnd();
    joinWorker();
}

bool JobThread::start(std::function<void()> job) {
    if (m_running.load()) return false;
    joinWorker();  // the last job's thread has returned; release it
    m_running = true;
    // The thread's start orders what this thread did before it for the
    // sanitizer too; its end is handed back like any report.
    m_worker = std::thread([this, job = std::move(job)] {
        job();
        // finished() is sent from the owner's thread, after every report the
        // job queued before it.
        QMetaObject::invokeMethod(this, HandedCall([this] {
                                      joinWorker();
                                      m_running = false;
                                      emit finished();
                                  }),
                                  Qt::QueuedConnection);
    });
    emit started();
    return true;
}

void JobThread::waitForEnd() {
    if (!m_running.load()) return;
    QEventLoop loop;
    connect(this, &JobThread::finished, &loop, &QEventLoop::quit);
    if (m_running.load()) loop.exec();
}

void JobThread::joinWorker() {
    if (m_worker.joinable() && m_worker.get_id() != std::this_thread::get_id()) m_worker.join();
}

void onWindowThread(QObject* context, const std::function<void()>& fn) {
    if (QThread::currentThread() == context->thread()) {
        fn();
        return;
    }
    // Not Qt's blocking call: its wait and its hand-back of the call's
    // arguments (on this thread's stack) are ordered by Qt's own semaphore,
    // which the thread sanitizer does not see. This wait is one it sees, and
    // it ends once the window's thread is done with the call in every way:
    // run or dropped unrun (its object destroyed before it ran).
    struct Answer {
        std::mutex mutex;
        std::condition_variable done;
        bool answered = false;
    };
    struct Answered {
        explicit Answered(std::shared_ptr<Answer> answer) : answer(std::move(answer)) {}
        Answered(Answered&& other) noexcept = default;
        ~Answered() {
            if (!answer) return;
            std::lock_guard<std::mutex> lock(answer->mutex);
            answer->answered = true;
            answer->done.notify_all();
        }
        std::shared_ptr<Answer> answer;
    };
    auto answer = std::make_shared<Answer>();
    QMetaObject::invokeMethod(context,
                              HandedCall([&fn, answered = Answered(answer)] { fn(); }),
                              Qt::QueuedConnection);
    std::unique_lock<std::mutex> lock(answer->mutex);
    answer->done.wait(lock, [&] { return answer->answered; });
}

void postToWindowThread(QObject* context, std::function<void()> fn) {
    if (QThread::currentThread() == context->thread()) {
        fn();
        return;
    }
    QMetaObject::invokeMethod(context, HandedCall(std::move(fn)), Qt::QueuedConnection);
}

}  // namespace vorn::ui
