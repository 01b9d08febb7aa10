#pragma once
// One board job at a time on a thread of its own, so the window's thread
// never waits on the board: it shows what the job reports and sends it
// requests (Cancel, Stop, Close), which the job sees at its next wait.
//
// What a job reports reaches the window through onWindowThread (the job waits
// until the window has taken it: a question to the operator, a line that must
// be shown before the next step) or postToWindowThread (it goes on at once).
// Both run in the order they were made. The window's thread never waits for
// the worker, so a job blocked on the window always gets its answer.

#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <thread>

namespace vorn::ui {

class JobThread : public QObject {
    Q_OBJECT
public:
    explicit JobThread(QObject* parent = nullptr);
    // The owner stops its job and lets it end (waitForEnd) before this runs;
    // a job still running here is waited for, with the window's messages
    // running meanwhile so that its last reports can be taken.
    ~JobThread() override;

    // Starts `job` on the worker; false (and nothing runs) while one still runs.
    bool start(std::function<void()> job);
    // True from start until the job has returned and finished() was sent.
    bool running() const { return m_running.load(); }
    // Runs the window's messages until the job has ended (after a request
    // that makes it end soon); at once when none runs.
    void waitForEnd();

signals:
    // On the owner's thread, from start, once the job runs on the worker (a
    // test's hook to let the window's messages run until it ends).
    void started();
    // On the owner's thread, after the job returned.
    void finished();

private:
    void joinWorker();
    std::thread m_worker;
    std::atomic<bool> m_running{false};
};

// A copy that shares no buffer with `text`: what a job hands the window is the
// window's alone, so a string the job keeps (and changes, or drops) is never
// counted by both threads at once. Qt counts a shared buffer correctly, but
// inside Qt where the thread sanitizer cannot see it; an own copy also keeps
// a job's field from pinning the window's text.
inline QString ownCopy(const QString& text) { return QString(text.constData(), text.size()); }
inline QStringList ownCopy(const QStringList& list) {
    QStringList out;
    out.reserve(list.size());
    for (const QString& s : list) out.push_back(ownCopy(s));
    return out;
}

// Runs `fn` on `context`'s thread and returns when it has run: at once when
// called there, else queued behind everything posted before it. The caller is
// a job's worker; `context` lives on the window's thread.
void onWindowThread(QObject* context, const std::function<void()>& fn);
// Queues `fn` for `context`'s thread and goes on at once (at once when called
// there). Dropped when `context` is destroyed before it runs.
void postToWindowThread(QObject* context, std::function<void()> fn);

}  // namespace vorn::ui
