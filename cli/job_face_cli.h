#pragma once
// The finalizer's jobs on a terminal: what the window shows in its console
// goes to stderr (warnings and errors always, the rest with --console), what the board prints in answer to a
// command goes to stdout, message boxes become operator prompts, avrdude's
// output goes to stderr as it comes, and Ctrl-C is the Cancel button.

#include <QStringList>
#include <optional>

#include "finalize/finalizer_jobs.h"
#include "finalize/job_face.h"
#include "cli/operator_prompt.h"
#include "cli/session.h"

namespace vorn::cli {

class CliJobFace : public finalize::JobFace {
public:
    // Takes over the open adapter of `s` (its row and COM port).
    CliJobFace(Session& s, OperatorPrompts prompts, bool wholeConsole);
    ~CliJobFace() override;

    finalize::FinalizerJobs& jobs() { return m_jobs; }
    // The file the operator would choose in the window's dialog.
    void setChosenFile(const QString& path) { m_chosenFile = path; }
    bool linkWasLost() const { return m_linkLost; }

    // Throws the CliError that fits how the waits of a job (`o`, what it
    // handed back) ended: the operator's interrupt, a lost adapter, a board
    // that did not answer the ready query or a readout query. `what` names
    // the step.
    void checkWaits(const finalize::JobOutcome& o, const std::string& what);
    // Throws when a command's printed answer did not end with its "#" line
    // (or, for prompt firmware, with its ">").
    void checkCommands(const finalize::JobOutcome& o, const std::string& what = {});

    void logLine(const QString& text) override;
    void boardLine(const QString& text) override;
    void clearConsole() override { m_console.clear(); }
    QString consoleText() const override { return m_console.join(QLatin1Char('\n')); }
    void markBusy() override;
    void linkGone() override;
    // The error names where the job stopped; the window's line would repeat it.
    void jobStopped(const QString&) override {}
    void tell(const QString& text, Icon icon) override;
    std::optional<QString> chooseFile(const QString& title, int filterIndex,
                                      const QString& defaultExt) override;
    void chooseDevice() override;
    finalize::ToolRun runTool(const QString& program, const QStringList& arguments, bool shown,
                              finalize::ToolRunOptions options) override;

private:
    void pollCancel();
    // "`what` stopped at STEP: " when the jobs stopped at a step of their own.
    std::string stoppedAt(const finalize::JobOutcome& o, const std::string& what) const;

    Session& m_session;
    OperatorPrompts m_prompts;
    bool m_wholeConsole;
    finalize::FinalizerJobs m_jobs{m_session.link(), *this};
    QStringList m_console;
    std::optional<QString> m_chosenFile;
    bool m_linkLost = false;
    bool m_interruptPassed = false;
};

}  // namespace vorn::cli
