/*
 * Plays the finalizer window's part on a terminal. Console lines are kept in m_console for
 * consoleText() and echoed to stderr, board answers go to stdout, message boxes go to
 * OperatorPrompts, and a shown tool's output streams to stderr. The constructor hooks pollCancel
 * into the host's wait observer, so each wait of a job turns a set Session::cancelled() flag into
 * the jobs' cancel request; the destructor unhooks it. After a job, checkWaits and checkCommands
 * turn its JobOutcome into the fitting CliError, with stoppedAt naming the step.
 */
#include "cli/job_face_cli.h"

#include <cstdio>

#include "cli/commands.h"
#include "cli/latin1_text.h"
#include "link/host.h"
#include "link/ready_poll.h"
#include "link/vorn_com.h"

namespace vorn::cli {

namespace {
std::string local(const QString& s) { return s.toLocal8Bit().toStdString(); }

// Strips every leading '#' and trims, so "##### Error: x" becomes "Error: x".
std::string withoutMarks(const QString& line) {
    QString t = line;
    while (t.startsWith(QLatin1Char('#'))) t.remove(0, 1);
    return local(t.trimmed());
}
}  // namespace

CliJobFace::CliJobFace(Session& s, OperatorPrompts prompts, bool wholeConsole)
    : m_session(s), m_prompts(prompts), m_wholeConsole(wholeConsole) {
    m_jobs.ftdiDeviceIndex = s.index();
    m_jobs.ftdiComPort = s.comPort();
    // Every wait of the jobs lets "messages" run: here that is where Ctrl-C
    // turns into the Cancel button.
    host().setWaitObserver([this] { pollCancel(); });
}

CliJobFace::~CliJobFace() { host().setWaitObserver({}); }

void CliJobFace::pollCancel() {
    if (!Session::cancelled()) return;
    // Again whenever a job cleared the flag; and at least once, also when a
    // flag left set already stood for it, as that is what stops avrdude.
    if (!m_jobs.cancelRequested || !m_interruptPassed) {
        // After the first hand-over, a later pass re-requests only when the jobs' cancelRequested
        // has gone back to false.
        m_interruptPassed = true;
        m_jobs.requestCancel();
    }
}

void CliJobFace::logLine(const QString& text) {
    // Every line is kept, warnings included, so consoleText() returns what the window's console
    // would hold.
    m_console << text;
    // The window's warnings and errors begin with "#####".
    if (text.startsWith(QStringLiteral("#####")))
        std::fprintf(stderr, "vornctl: %s\n", withoutMarks(text).c_str());
    else if (m_wholeConsole)
        std::fprintf(stderr, "%s\n", local(text).c_str());
}

void CliJobFace::boardLine(const QString& text) {
    m_console << text;
    printLine(latin1ToUtf8(text.toLatin1().toStdString()));
}

void CliJobFace::markBusy() {
    host().waitPass();
}

void CliJobFace::linkGone() {
    if (!m_session.link().connected) return;
    // m_linkLost lets checkWaits throw ExitDevice even when the job's outcome does not itself say
    // LinkLost.
    m_linkLost = true;
    const std::string why = m_session.link().errorText();
    logLine(QStringLiteral("##### Error: USB link lost") +
            (why.empty() ? QString() : QStringLiteral(": ") + QString::fromLocal8Bit(why.c_str())));
    m_jobs.dropLink();
}

void CliJobFace::tell(const QString& text, Icon icon) {
    // An error box only informs; the others ask the operator to do something
    // before the job goes on.
    if (icon == Icon::Error) {
        std::string shown = local(text);
        // The box text's '\r' line breaks become spaces, so the message stays on one stderr line.
        for (char& c : shown)
            if (c == '\r') c = ' ';
        std::fprintf(stderr, "vornctl: %s\n", shown.c_str());
        return;
    }
    // Without --yes and without a terminal on stdin the prompt could never be answered, so the run
    // ends with ExitUsage quoting the box instead of waiting forever.
    if (!m_prompts.possible()) {
        std::string shown = local(text);
        for (char& c : shown)
            if (c == '\r') c = ' ';
        throw CliError(ExitUsage, "the job needs the operator (\"" + shown +
                                      "\"); run on a terminal or give --yes");
    }
    m_prompts.ask(local(text));
}

std::optional<QString> CliJobFace::chooseFile(const QString&, int, const QString&) {
    return m_chosenFile;
}

void CliJobFace::chooseDevice() {
    // Reopens through the session and hands the new row and COM port to the jobs, as the
    // constructor did.
    m_session.openAdapter(true);
    m_jobs.ftdiDeviceIndex = m_session.index();
    m_jobs.ftdiComPort = m_session.comPort();
}

finalize::ToolRun CliJobFace::runTool(const QString& program, const QStringList& arguments,
                                      bool shown, finalize::ToolRunOptions options) {
    // With `shown`, each chunk of the tool's output is written to stderr and flushed at once;
    // otherwise the options are passed on unchanged.
    if (shown)
        options.output = [](const QByteArray& chunk) {
            std::fwrite(chunk.data(), 1, size_t(chunk.size()), stderr);
            std::fflush(stderr);
        };
    return finalize::runTool(program, arguments, options);
}

std::string CliJobFace::stoppedAt(const finalize::JobOutcome& o, const std::string& what) const {
    QString step = o.stoppedAt;
    // The outcome's own step wins; otherwise the jobs' current step if they are stopped, else the
    // last step they stopped at. For example, what "flash" with step "verify" gives "flash stopped
    // at verify: ".
    if (step.isEmpty()) step = m_jobs.stopped() ? m_jobs.step() : m_jobs.lastStoppedAt();
    if (step.isEmpty()) return what.empty() ? "" : what + ": ";
    return (what.empty() ? std::string("stopped") : what + " stopped") + " at " + local(step) +
           ": ";
}

void CliJobFace::checkWaits(const finalize::JobOutcome& o, const std::string& what) {
    // Cancellation is checked first, so an interrupt that also broke the link ends as
    // ExitCancelled, not ExitDevice.
    if (Session::cancelled() || o.readyEnd == WaitEnd::Cancelled || o.cancelledReplies > 0)
        throw CliError(ExitCancelled, stoppedAt(o, what) + "interrupted");
    if (m_linkLost || o.readyEnd == WaitEnd::LinkLost || m_session.link().gone()) {
        const std::string why = m_session.link().errorText();
        throw CliError(ExitDevice, stoppedAt(o, what) + "the adapter went away" +
                                       (why.empty() ? "" : " (" + why + ")"));
    }
    // A late answer is told apart from none at all: the message names the query the board first
    // answered at.
    if (o.readyEnd == WaitEnd::TimedOut && o.readyLateAfter > 0)
        throw CliError(ExitTimeout,
                       what + ": the board answered \"253?\" too late, only to query " +
                           std::to_string(o.readyLateAfter) + "; it must answer within " +
                           std::to_string(finalizerAlivePolicy.answerWithin) +
                           ". Try again once it has settled.");
    if (o.readyEnd == WaitEnd::TimedOut)
        throw CliError(ExitTimeout, what + ": the board did not answer \"253?\"");
    if (o.readoutTimedOut)
        throw CliError(ExitTimeout, what + ": a version query got no reply within 500 ms");
}

void CliJobFace::checkCommands(const finalize::JobOutcome& o, const std::string& what) {
    const finalize::JobOutcome::FailedCommand* failed = o.failedCommand();
    if (!failed) return;
    const std::string command = local(failed->command);
    switch (failed->end) {
        case WaitEnd::Cancelled:
            throw CliError(ExitCancelled, stoppedAt(o, what) + "interrupted; nothing more was sent");
        case WaitEnd::LinkLost: {
            const std::string why = m_session.link().errorText();
            throw CliError(ExitDevice, stoppedAt(o, what) + "the adapter went away" +
                                           (why.empty() ? "" : " (" + why + ")"));
        }
        default: {
            // Prompt firmware closes its answer with ">", not with a "#" line.
            const std::string end = m_jobs.promptFirmware()
                                        ? std::string("its \">\" prompt")
                                        : std::string("a line beginning with \"#\"");
            // Every answer that timed out, each with the wait it gave up after.
            std::string said;
            // Each timed-out answer adds a clause: a silent one says nothing came for its limit,
            // any other says it did not end within its limit; clauses after the first are joined
            // with "; the answer to".
            for (const auto& a : o.timedOutAnswers) {
                said += said.empty() ? "the board's answer to " : "; the answer to ";
                said += "\"" + local(a.command) + "\" did not end with " + end +
                        (a.silent ? ": nothing came for " + std::to_string(a.limitMs) + " ms"
                                  : " within " + std::to_string(a.limitMs) + " ms");
            }
            if (said.empty())
                said = "the board's answer to \"" + command + "\" did not end with " + end;
            throw CliError(ExitTimeout, said);
        }
    }
}

}  // namespace vorn::cli
