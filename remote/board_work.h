#pragma once
// The tester window's board work, one piece at a time, on one worker thread
// (vorn::ui::JobThread): the window's thread only starts work and shows what
// it reports, and never waits on the board.
//
// Work comes as steps that run on the window's thread once nothing else
// runs; a step takes what it needs from the widgets (a copy of the table,
// the panel's values) and may start one job on the worker. A named step is a
// board action the user started ("Read All Params"): while one runs or
// waits, the window refuses other board actions. Unnamed steps (a value an
// editor sends, a panel change, the console poll) wait their turn in the
// order they were made, behind whatever runs.

#include <QObject>
#include <QString>
#include <deque>
#include <exception>
#include <functional>

#include "link/ui/job_thread.h"

namespace vorn::ui {
class Prompter;
}

namespace vorn::remote {

class BoardWork : public QObject {
    Q_OBJECT
  public:
    // `prompter` shows an error a step or job raised.
    BoardWork(std::function<vorn::ui::Prompter&()> prompter, QObject* parent = nullptr);
    // The owner calls close() first; a job still running is waited for.
    ~BoardWork() override;

    // Runs `step` on this thread as soon as no job runs and every step queued
    // before it has run (at once when nothing runs).
    void whenFree(const QString& name, std::function<void()> step);
    // From a step: runs `job` on the worker. `done(completed)` runs on this
    // thread after it returned and after every report it posted; completed
    // is false when the job raised an error, which is shown after done.
    void run(std::function<void()> job, std::function<void(bool completed)> done = {});

    // A job runs, or a step runs or waits.
    bool busy() const { return m_inStep || m_thread.running() || !m_queue.empty(); }
    bool jobRunning() const { return m_thread.running(); }
    // The board action that runs or waits first; empty when only unnamed
    // work runs or waits.
    QString actionName() const;

    // The window closes: what waits is dropped, the running job (asked to
    // end by the owner) is waited for with this thread's messages running.
    void close();

  signals:
    // Nothing runs or waits any more.
    void idle();

  private:
    void next();
    void jobEnded();

    struct Step {
        QString name;
        std::function<void()> run;
    };
    std::function<vorn::ui::Prompter&()> m_prompter;
    std::deque<Step> m_queue;
    QString m_current;  // the step whose job runs
    bool m_inStep = false;
    bool m_closing = false;
    std::function<void(bool)> m_done;
    // Written by the job's thread before it ends, read here after.
    std::exception_ptr m_error;
    vorn::ui::JobThread m_thread;
};

}  // namespace vorn::remote
