#pragma once
// What a finalizer job needs from whoever runs it: the window (a console, a
// lamp, message boxes, an output window for avrdude) or vornctl (stderr, the
// terminal, Ctrl-C). The jobs themselves (FinalizerJobs) know no widgets, so
// both faces run the very same sequences on the wire. The window's face is
// called on the job's thread (window_face.h).

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

#include "finalize/avrdude_runner.h"

namespace vorn::finalize {

class JobFace {
public:
    virtual ~JobFace() = default;

    enum class Icon { Information, Warning, Error };

    // ---- the console ------------------------------------------------------------------
    virtual void logLine(const QString& text) = 0;
    // A line the board printed in answer to a command (the console shows it
    // among the others).
    virtual void boardLine(const QString& text) { logLine(text); }
    virtual void clearConsole() = 0;
    // Every line since the console was last cleared.
    virtual QString consoleText() const = 0;
    // Something happened on the wire: the window lights its lamp.
    virtual void markBusy() = 0;
    // The adapter went away while the link was open: close the link once and
    // say so.
    virtual void linkGone() = 0;
    // A job ended early: the line that says at which step and why.
    virtual void jobStopped(const QString& verdict) { logLine(verdict); }

    // ---- the operator -----------------------------------------------------------------
    // A message the operator confirms; the job goes on after it.
    virtual void tell(const QString& text, Icon icon) = 0;
    // A file the operator chooses; empty when they cancelled.
    virtual std::optional<QString> chooseFile(const QString& title, int filterIndex,
                                              const QString& defaultExt) = 0;
    virtual void ding() {}
    // Lets the operator choose an adapter and opens it (the window's Device).
    virtual void chooseDevice() = 0;

    // ---- what the board said ----------------------------------------------------------
    virtual void showFirmwareVersion(const QString& text) {}
    virtual void showFpgaVersion(const QString& text) {}
    virtual void showScanCore(int index) {}
    virtual void showDevice(const QString& text) {}
    virtual void showLinkClosed() {}
    virtual void showProgress(int32_t value, int32_t maximum) {}
    // Before a long wait of the job: show what was said so far.
    virtual void repaintNow() {}

    // ---- the production log -----------------------------------------------------------
    // A job left `record` in the production log; `logError` says why it could
    // not be written (empty when it was).
    virtual void boardRecorded(const QJsonObject& record, const QString& logError) {}
    // After every write to the log: the ids of the records (and started
    // lines) still waiting for it, and why the last write failed (empty when
    // it took everything).
    virtual void recordsPending(const QStringList& ids, const QString& logError) {}

    // ---- avrdude ----------------------------------------------------------------------
    // Runs `program` in `options.workingFolder` and waits for its end; `shown`:
    // the operator sees its output as it comes.
    virtual ToolRun runTool(const QString& program, const QStringList& arguments, bool shown,
                            ToolRunOptions options) = 0;
};

}  // namespace vorn::finalize
