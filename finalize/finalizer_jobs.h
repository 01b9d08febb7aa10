#pragma once
// The finalizer's board jobs without widgets: the waits and readers every job
// shares, the readout, the test commands, AVR programming through avrdude,
// the production run and Finalize. The window and vornctl both run them
// through a JobFace of their own.
//   finalizer_jobs.cpp     run state, console reader, waits, readout
//   finalizer_avr.cpp      avrdude: boot loader, ISP, reopening the link
//   finalizer_production.cpp  production run, Finalize, the result summary

#include <QString>
#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "finalize/avrdude_commands.h"
#include "finalize/avrdude_runner.h"
#include "finalize/job_face.h"
#include "finalize/job_outcome.h"
#include "finalize/production_folder.h"
#include "link/board_ops.h"
#include "link/vorn_com.h"

namespace vorn::finalize {

class JobRecorder;

// How a wait on the board ended.
using vorn::WaitEnd;

// The probe results of the COM ports COM0..COM31, taken before an adapter is
// opened: its port is the one whose result changes once it is open.
using ComProbeSnapshot = std::array<int32_t, 32>;
ComProbeSnapshot snapshotComPorts(const Link& link);
// The first port whose probe differs from the snapshot, or -1.
int32_t changedComPort(const Link& link, const ComProbeSnapshot& before);

// avrdude in `folder` (with a trailing separator), else on PATH; empty when
// neither has it.
QString findAvrdude(const QString& folder);

class FinalizerJobs {
public:
    // The link's reply reads end at once on the jobs' Cancel and stop, as
    // their other waits do (see replyStopTest).
    FinalizerJobs(Link& link, JobFace& face);
    ~FinalizerJobs();
    FinalizerJobs(const FinalizerJobs&) = delete;
    FinalizerJobs& operator=(const FinalizerJobs&) = delete;

    // The link the jobs talk to the board over (the program's one link).
    Link& link() { return m_link; }

    // ---- run values -----------------------------------------------------------------
    // Where avrdude and the production files are looked for, with a trailing
    // separator.
    QString programFolder;
    int32_t ftdiDeviceIndex = -1;
    int32_t ftdiComPort = 0;
    ComProbeSnapshot comProbeSnapshot{};
    // 1 once the operator asked to stop; cleared by every job that starts.
    // Atomic: the window's thread sets it while the job runs on its worker.
    std::atomic<int> cancelRequested{0};
    double firmwareVersion = 0;
    QString firmwareText;
    QString fpgaVersionText = QStringLiteral("00000000");
    // What the window's fields show (the summary repeats them).
    QString firmwareShown = QStringLiteral("0");
    QString fpgaShown = QStringLiteral("00000000");
    int scanCoreShown = -1;

    // The console reader gives up after this long without a byte from the
    // board. Long enough for the quiet stretches of an FPGA update, short
    // enough that a board that died is noticed; Cancel ends it at any time.
    static constexpr uint32_t defaultSilenceMs = 60000;
    uint32_t consoleSilenceMs = defaultSilenceMs;
    // ... and after this long in all, for a board that keeps printing without
    // ever sending its closing "#" line.
    static constexpr uint32_t defaultTotalMs = 10 * 60000;
    uint32_t consoleTotalMs = defaultTotalMs;
    // The ISP probe writes nothing, so it may be stopped: after this long
    // (a probe takes a second or two; a silent programmer would keep avrdude
    // waiting for minutes), or on Cancel.
    uint32_t probeLimitMs = 30000;

    // ---- cancel -----------------------------------------------------------------------
    // The operator's Cancel (vornctl: an interrupt); it also stops avrdude
    // while it writes the controller.
    void requestCancel();
    // Stops the running job at its next step, as Cancel would end a wait
    // (the window's Close while a job runs). Only a request, safe from any
    // thread: the job itself tallies the cancel when it sees it.
    void stopJob(JobStop why);
    // A face starts a job of the operator's: a stop asked of an earlier one
    // is forgotten. Called before the job's thread starts, so that a stop
    // asked for between the click and the job's first step still counts.
    void clearStop();
    bool stopped() const { return m_stop != JobStop::None; }
    JobStop stopReason() const { return m_stop; }
    // Where the running job is, for the line that says where it stopped.
    const QString& step() const { return m_step; }
    // Where the last job the operator started stopped; empty when it ran to
    // its end. (The stop itself ends with that job.)
    const QString& lastStoppedAt() const { return m_lastStoppedAt; }

    // A job the operator started: the outermost one clears the stop of an
    // earlier job and, when it was stopped, ends with one line saying at which
    // step and why (jobs it runs inside join it).
    class Job {
    public:
        Job(FinalizerJobs& jobs, const QString& name);
        ~Job();
        Job(const Job&) = delete;
        Job& operator=(const Job&) = delete;

    private:
        FinalizerJobs& m_jobs;
        bool m_outer;
    };
    // Counts every request, so a wait can tell one made while it runs from a
    // flag left set by an earlier one.
    uint64_t cancelPresses() const { return m_cancelPresses; }

    // ---- services every job shares ----------------------------------------------------
    void logLine(const QString& text) { m_face.logLine(text); }
    void logCancelled();
    void logTimedOut();
    void logMissingFile(const QString& name);
    void markBusy() { m_face.markBusy(); }
    void delayMs(uint32_t ms);
    // What every wait of a job asks: whether the job was stopped, or (every
    // 100 ms) whether the adapter went away.
    StopTest waitStop();
    // The jobs below hand back what they met (job_outcome.h); a job run
    // inside another adds to the outer one's.
    JobOutcome sendCommandLogged(const QString& command);
    JobOutcome consoleReader();
    // Whether avrdude can be started: in the program folder, else on PATH.
    // Empty when neither has it.
    QString avrdudePath() const;
    // The configuration avrdude is given: the program folder's, else the
    // system's (systemConf).
    QString avrdudeConf() const;
    QString systemConf = QLatin1String(systemAvrdudeConf);
    // Where the ISP probe's log goes in the program folder: avrdude.log, or a
    // name of the board's own when several boards are probed there at once
    // (probeLogNameFor), so no probe reads or deletes another's log.
    QString probeLogName = QLatin1String(avrdudeLogName);
    // How the operator chooses another program folder; said under every line
    // about a missing file.
    QString chooseFolderHint = QStringLiteral("choose another folder with File > Production folder...");
    // Says under a missing-file line what was looked for and where (`where`:
    // the folder searched; empty: the program folder).
    void logLookedFor(const QString& expected, const QString& where = {});
    // Adds one error of `code` to the link's tally.
    void recordError(uint8_t code) { m_link.recordError(code); }
    // The configuration for board firmware that ends its replies with ">".
    bool promptFirmware() const;

    // ---- board readout ----------------------------------------------------------------
    JobOutcome waitBoardReady();
    bool boardAlive();
    JobOutcome readBoardInfo(bool reload);
    // The readout after its first wait (or "RLD"): the versions, then the
    // ready wait again.
    JobOutcome readVersions();
    // The scan core the board runs (asked only when the FPGA holds a
    // configuration).
    JobOutcome readScanCore();
    bool fpgaNeedsUpdate() const;
    void promptInsertConfDis();
    void promptRemoveConfDis();
    void logBoardSummary();
    // The board readout of the "Refresh" button.
    JobOutcome refresh();
    // After the device dialog opened an adapter: its COM port, the console's
    // greeting and the readout. Its result: Done when the board answered,
    // Cancelled when it was stopped with the link still open, NoAnswer when
    // the board did not answer (the link is closed again) or the link was lost.
    JobOutcome greetBoard();
    void closeLink();
    void resetBoardState();

    // ---- test commands ----------------------------------------------------------------
    JobOutcome selectTestPort(int index);
    JobOutcome updateFpga();
    // Uploads a DAT file to the scan core numbered `coreText`.
    JobOutcome uploadCoreFile(const QString& path, const QString& coreText);

    // ---- AVR programming --------------------------------------------------------------
    // Runs avrdude in the program folder. Cancel stops it; one that `writes`
    // the controller is stopped by Cancel only, not by closing the window
    // (that waits for it to end).
    ToolRun runTool(const QString& program, const QStringList& arguments, bool shown, bool writes,
                    uint32_t limitMs = 0);
    // How long a stopped avrdude is given to end before it is killed.
    uint32_t toolStopGraceMs = 3000;
    // Firmware through the board's boot loader (the window's "Update AVR
    // firmware by boot loader...").
    JobOutcome updateAvrByBootLoader();
    bool programByIsp(const QString& flashFile, const QString& diamexPort);
    JobOutcome avrOnly(const QString& flashFile, const QString& diamexPort);
    void dropLink();
    void reportNoResponse();
    void reconnectLink();
    bool reconnectAndCheck(bool waitFirst);

    // ---- production run ---------------------------------------------------------------
    // True when a production file is missing.
    bool checkProductionFiles();
    // The judgement on the tally: its message and icon (shown by showResultSummary).
    struct Summary {
        QString text;
        JobFace::Icon icon;
        bool success;
    };
    Summary judgeTally(const QString& middle) const;
    void showResultSummary(const QString& middle);
    JobOutcome productionRun(const QString& flashFile, const QString& diamexPort);
    JobOutcome finalizeBoard();

    // ---- the production log (job_record.h) -------------------------------------------
    // Whether the jobs a face runs through recordJob leave records in the
    // production folder's log (the window's; vornctl writes its own).
    bool keepProductionLog = false;
    // The record of the job that runs, if it is recorded.
    JobRecorder* activeRecord = nullptr;
    // Readouts that read the versions to their end: a record takes the
    // versions after a job only when the job read them.
    int readoutsDone = 0;
    // Whether scanCoreShown was read from the board since its last readout
    // began (else it is what the window showed before).
    bool scanCoreRead = false;
    // Where the next step of the recorded job begins, and a file it uses.
    void recordStep(const QString& name);
    void recordFile(const QString& role, const QString& path);
    // The recorded job is about to touch the board (for a job that may still
    // end before it does): its started line goes into the log now.
    void recordStarted();

    JobFace& face() { return m_face; }

private:
    friend class JobRecorder;
    // While one lives, what the jobs meet adds to the running outcome; the
    // outermost starts it afresh.
    class OutcomeScope {
    public:
        explicit OutcomeScope(FinalizerJobs& jobs);
        ~OutcomeScope() { --m_jobs.m_outcomeDepth; }
        OutcomeScope(const OutcomeScope&) = delete;
        OutcomeScope& operator=(const OutcomeScope&) = delete;
        // What was met since this scope began.
        JobOutcome outcome() const { return m_jobs.outcomeNow().since(m_mark); }

    private:
        FinalizerJobs& m_jobs;
        JobOutcome m_mark;
    };
    // The running outcome as it stands.
    JobOutcome outcomeNow() const;
    // Runs `body` in a scope of its own and hands back what it met (and
    // what it returned, for a programming job).
    template <class Body>
    JobOutcome run(Body&& body) {
        const OutcomeScope scope(*this);
        if constexpr (std::is_void_v<decltype(body())>)
            body();
        else
            m_outcome.result = body();
        return scope.outcome();
    }
    void setStep(const QString& step) { m_step = step; }
    // The adapter went away: the face closes the link and the job stops.
    void lostLink();
    // After an exchange that got nothing: true (and the job stopped) when the
    // adapter went away or the job was stopped meanwhile.
    bool linkGoneNow();
    // The console reader was cancelled: what follows it is not sent.
    void stopAfterCancel();
    // Whether the job was stopped, as the job's own steps ask it: the first
    // time it finds a stop the operator asked for, the tally gets its
    // CancelErr, here on the job's thread, which owns the tally.
    bool seesStop();
    void noteStop();
    // What every reply read of the link asks while it waits: a stop, or a
    // Cancel made since the read began (one made before was seen already by
    // the step that goes on regardless). The alive check does not end on
    // Cancel, so its reads do not either.
    StopTest replyStopTest();
    // After a reply read that got nothing: true when Cancel or a stop ended
    // it (counted in the outcome; no time-out to report).
    bool replyCancelled();
    QString stopVerdict() const;
    // Why programByIsp wrote nothing or failed.
    JobResult ispFailure() const;
    bool cancelledSince(uint64_t mark) const { return m_cancelPresses != mark; }

    Link& m_link;
    JobFace& m_face;
    // Atomic: requests come from the window's thread while the job runs.
    std::atomic<uint64_t> m_cancelPresses{0};
    std::atomic<uint64_t> m_cancelOrders{0};  // requestCancel only, not stopJob
    std::atomic<JobStop> m_stop{JobStop::None};
    JobOutcome m_outcome;
    int m_outcomeDepth = 0;
    int32_t m_writesFailedBefore = 0;
    // The job's thread's own: the stop's CancelErr is tallied, and whether
    // the running wait ends on Cancel.
    bool m_stopNoted = false;
    bool m_cancelEndsReplies = true;
    bool m_lastReaderSilent = false;
    QString m_job, m_step, m_lastStoppedAt;
    int m_jobDepth = 0;
};

}  // namespace vorn::finalize
