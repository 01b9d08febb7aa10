#include "finalize/avrdude_runner.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>

#if defined(__SANITIZE_THREAD__)
#define VORN_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VORN_THREAD_SANITIZER 1
#endif
#endif
#ifdef VORN_THREAD_SANITIZER
extern "C" void AnnotateIgnoreReadsEnd(const char* file, int line);
extern "C" void AnnotateIgnoreSyncEnd(const char* file, int line);
#endif

namespace vorn::finalize {

namespace {
// Asks the program to end, as an interrupted terminal would, so that it can
// let go of its port; one that does not within `graceMs` is killed.
void endProcess(QProcess& p, uint32_t graceMs) {
    p.terminate();
    if (p.waitForFinished(int(graceMs))) return;
    p.kill();
    p.waitForFinished(-1);
}
}  // namespace

QString toolWorkingFolder(const QString& program, const QString& workingFolder) {
    QString folder = workingFolder;
    if (folder.isEmpty()) return QFileInfo(program).absolutePath();
    if (folder.size() > 1 && (folder.endsWith(QLatin1Char('/')) || folder.endsWith(QLatin1Char('\\'))))
        folder.chop(1);
    return folder;
}

ToolRun runTool(const QString& program, const QStringList& arguments,
                const ToolRunOptions& options) {
    ToolRun run;
    QProcess p;
    p.setProgram(program);
    p.setArguments(arguments);
    p.setWorkingDirectory(toolWorkingFolder(program, options.workingFolder));
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setStandardInputFile(QProcess::nullDevice());
    p.start();
#ifdef VORN_THREAD_SANITIZER
    // Qt starts the program with a vfork-like clone (the child shares our
    // memory until it runs the program). The thread sanitizer takes every
    // clone for a fork, and its child's half of that, run here in our memory
    // on this thread's sanitizer state, leaves the thread ignoring its own
    // memory accesses and hand-offs (one level of each) "until the exec":
    // everything the job did afterwards went unchecked, and the window's
    // reads of what it handed over were reported as races. The child exists
    // once start() has left NotRunning; before that it failed without one.
    if (p.state() != QProcess::NotRunning) {
        AnnotateIgnoreReadsEnd(__FILE__, __LINE__);
        AnnotateIgnoreSyncEnd(__FILE__, __LINE__);
    }
#endif
    if (!p.waitForStarted(-1)) {
        run.outcome.kind = ToolOutcome::NotStarted;
        run.outcome.why = p.errorString().toStdString();
        return run;
    }

    auto take = [&] {
        const QByteArray chunk = p.readAll();
        if (chunk.isEmpty()) return;
        run.output += chunk;
        if (options.output) options.output(chunk);
    };
    const QDeadlineTimer deadline = options.limitMs ? QDeadlineTimer(qint64(options.limitMs))
                                                    : QDeadlineTimer(QDeadlineTimer::Forever);
    bool timedOut = false, stopped = false;
    while (!p.waitForFinished(toolSliceMs)) {
        if (p.state() == QProcess::NotRunning) break;
        take();
        if (options.slice) options.slice();
        if (deadline.hasExpired()) timedOut = true;
        else if (options.stop && options.stop()) stopped = true;
        if (timedOut || stopped) {
            endProcess(p, options.stopGraceMs);
            break;
        }
    }
    take();
    const bool endedWell = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (!timedOut && !stopped && !endedWell && options.stop) {
        // The interrupt may have reached us and the program at once: let it
        // be seen before judging how the program ended.
        if (options.slice) options.slice();
        stopped = options.stop();
    }
    if (timedOut)
        run.outcome.kind = ToolOutcome::TimedOut;
    else if (stopped)
        run.outcome.kind = ToolOutcome::Stopped;
    else if (p.exitStatus() == QProcess::CrashExit)
        run.outcome.kind = ToolOutcome::Crashed;
    else
        run.outcome.exitCode = p.exitCode();
    return run;
}

}  // namespace vorn::finalize
