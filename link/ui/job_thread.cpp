#include "link/ui/job_thread.h"

#include <QEventLoop>
#include <QMetaObject>
#include <QThread>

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
    m_worker = std::thread([this, job = std::move(job)] {
        job();
        // finished() is sent from the owner's thread, after every report the
        // job queued before it.
        QMetaObject::invokeMethod(
            this,
            [this] {
                joinWorker();
                m_running = false;
                emit finished();
            },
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
    QMetaObject::invokeMethod(context, [&fn] { fn(); }, Qt::BlockingQueuedConnection);
}

void postToWindowThread(QObject* context, std::function<void()> fn) {
    if (QThread::currentThread() == context->thread()) {
        fn();
        return;
    }
    QMetaObject::invokeMethod(context, std::move(fn), Qt::QueuedConnection);
}

}  // namespace vorn::ui
