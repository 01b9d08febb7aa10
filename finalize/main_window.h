#pragma once
// TForm1: the finalizer's main window. The board jobs themselves are
// widget-free (FinalizerJobs, shared with vornctl) and run on a job thread of
// the window's, so its thread never waits on the board; what they report
// reaches the widgets as messages through the window's face (window_face.h):
// console, lamp, message boxes, avrdude's output window.
//   main_window.cpp  setup, FormCreate/FormDestroy, menu, Cancel, busy lamp,
//                    starting a job and what follows its end
//   console.cpp      the console and the rest of what the jobs' messages show
//   console_comforts.cpp  the console's menu, time stamps
//   connection.cpp   Device (with the COM-port detection) and Close
//   board_buttons.cpp  the buttons that run a job
//   run_tool.cpp     avrdude's live output window
//   window_face.cpp  the jobs' messages, turned into the window's


#include <QHash>
#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "finalize/finalizer_jobs.h"
#include "finalize/job_face.h"
#include "finalize/window_face.h"
#include "link/ui/prompter.h"
#include "prodlog/log_entry.h"

class QDialog;
class QLabel;
class QTimer;
class QTreeWidgetItem;

namespace Ui {
class TForm1;
}

namespace vorn::ui {
class Tdeviceselectbox;
class ConsoleComforts;
class JobThread;
}

namespace vorn::finalize {

class TAboutBox;

struct FinalizeSettings {
    // Where avrdude and the production files are looked for, with a trailing
    // separator (--production-folder). Empty: the folder chosen last with
    // "Production folder...", else the default one (productionFolder()).
    QString programFolder;
    // Serial text of the adapter the device dialog offers first (else row 0).
    QString preferredSerial;
};

// What the open-file dialog keeps between uses.
struct OpenDialogSettings {
    // "Description|pattern|..." entries; FilterIndex counts from 1.
    QString Filter;
    int FilterIndex = 1;
    QString Title;
    QString DefaultExt = QStringLiteral("hex");
    QString InitialDir;
};

class TForm1 : public QMainWindow {
    Q_OBJECT
    // First: the face and the jobs refer to the link, the jobs to the face.
    Link& m_link;
    WindowFace m_face{*this, m_link};
    FinalizerJobs m_jobs{m_link, m_face};

public:
    // `prompter` shows everything modal; null: real dialogs over this window.
    // `link` is the program's link to the board; it outlives the window.
    explicit TForm1(Link& link, const FinalizeSettings& settings = {},
                    std::unique_ptr<ui::Prompter> prompter = nullptr, QWidget* parent = nullptr);
    ~TForm1() override;  // runs FormDestroy

    Ui::TForm1& form() { return *ui; }
    ui::Prompter& prompter() { return *m_prompter; }
    ui::Tdeviceselectbox& deviceselectbox() { return *m_deviceselectbox; }
    TAboutBox& AboutBox() { return *m_aboutBox; }
    QTimer& Timer1() { return *m_timer1; }
    // The board jobs and their run values (folder, device, versions). While a
    // job runs they are its worker's; the window reads them when none runs.
    FinalizerJobs& jobs() { return m_jobs; }
    // The face the jobs report to (window_face.h).
    JobFace& face() { return m_face; }
    Link& link() { return m_link; }
    // The thread the window's board jobs run on.
    ui::JobThread& jobThread() { return *m_jobThread; }

    int32_t busyCountdown = 0;
    OpenDialogSettings OpenDialog1;

    static constexpr uint32_t consoleSilenceMs = FinalizerJobs::defaultSilenceMs;
    static constexpr uint32_t consoleTotalMs = FinalizerJobs::defaultTotalMs;

    // ---- what the jobs' messages do (on the window's thread, see WindowFace) ------------
    void logLine(const QString& text);
    void clearConsole();
    QString consoleText() const;
    // Lights the busy lamp for a while.
    void markBusy();
    void tell(const QString& text, JobFace::Icon icon);
    std::optional<QString> chooseFile(const QString& title, int filterIndex,
                                      const QString& defaultExt);
    void ding();
    void showFirmwareVersion(const QString& text);
    void showFpgaVersion(const QString& text);
    void showScanCore(int index);
    void showDevice(const QString& text);
    void showLinkClosed();
    void showProgress(int32_t value, int32_t maximum);
    // A run that is shown puts the program's output live in a small window
    // that closes when it ends; quitting while one writes the controller asks
    // first.
    void toolStarted(const QString& program, bool shown, bool writes);
    void toolOutput(const QByteArray& chunk);
    void toolEnded();
    // A job left its record: a row in the Boards list, the day's count.
    void boardRecorded(const QJsonObject& record, const QString& logError);
    // Rows whose record still waits for the log are marked so.
    void recordsPending(const QStringList& ids, const QString& logError);
    // Records an earlier run could not write go into the log now; those it
    // still cannot take are listed as waiting.
    void deliverPendingRecords();
    // While lines wait for the log, it is tried again this often, so that
    // they go in once it takes writes even when no job follows.
    int pendingRetryMs = 10000;

    // The Device sequence (the COM-port detection, the device dialog, the
    // greeting and readout). Runs on the job's worker: the dialog is shown on
    // the window's thread meanwhile.
    void deviceJob();

    // ---- the Boards list (boards_list.cpp) ------------------------------------------------
    // Fills the list with today's records from the production log.
    void loadTodaysBoards();
    // The status bar's "Today: N passed, M failed" (and a log problem).
    QString boardsTodayText() const;
    // Shows the record of a row of the list (double-click, Enter).
    void showBoardRecord(QTreeWidgetItem* item);

    // ---- window services --------------------------------------------------------------------
    void setBusyLamp(bool on);
    // The console's lines, in order (none after clearConsole).
    QStringList consoleLines() const;
    // Everything the console showed this run, the text cleared since
    // included (the newest megabyte).
    QString consoleHistory() const;
    // The console's context menu (copy, clear, save, time stamps).
    ui::ConsoleComforts& consoleComforts() { return *m_comforts; }
    void showLinkOpen();
    void resetBoardState();
    // The output window of the run in progress (null when none is shown).
    QDialog* toolWindow() const { return m_toolWindow; }

public slots:
    void FormCreate();
    void FormDestroy();
    void BtnRescanClick();
    void BtnCloseClick();
    void BtnCancelClick();
    void Timer1Timer();
    void BtnRefreshClick();
    void HelpAbout1Execute();
    void FileExit1Execute();
    void RestFileInfoBtnClick();
    void ComboBox1Change();
    void BtnFPGAprogClick();
    void ButtonUpStreamClick();
    void UpdateAVRClick();
    void BtnAVRonlyClick();
    void ProdProgClick();
    void BtnFinalizeClick();
    // The menu's "Production mode": the ISP group's controls.
    void ProductionMode1Toggled(bool on);
    // The menu's "Production folder...": where the production files are
    // looked for from now on, remembered for the next start.
    void ProductionFolder1Execute();
    // The menu's "Save console history...".
    void SaveConsoleHistory1Execute();

    // True while a board job started by the operator runs (on the job thread;
    // the window stays responsive).
    bool jobRunning() const { return m_jobRunning; }

protected:
    void closeEvent(QCloseEvent* event) override;

    // Connects an operator's control to a handler that starts a board job:
    // errors end in a box, and while a job runs no other one starts (Cancel
    // still works; Close stops the job and closes after it).
    template <class Sender, class Signal>
    void connectJob(Sender* sender, Signal signal, void (TForm1::*slot)()) {
        connect(sender, signal, this, [this, slot] { runJob(slot); });
    }
    void runJob(void (TForm1::*slot)());
    // Runs `body` on the job thread. A handler calls it after reading what
    // the job needs of the widgets; the body touches none itself.
    void startJob(std::function<void()> body);

private:
    void setupControls();
    void connectHandlers();
    // The job has ended: a Close or quit asked for meanwhile is done now.
    void jobEnded();

    std::unique_ptr<Ui::TForm1> ui;
    std::unique_ptr<ui::Prompter> m_prompter;
    std::unique_ptr<ui::Tdeviceselectbox> m_deviceselectbox;
    std::unique_ptr<TAboutBox> m_aboutBox;
    QTimer* m_timer1 = nullptr;
    QDialog* m_toolWindow = nullptr;
    ui::ConsoleComforts* m_comforts = nullptr;  // owned by the console
    void setupConsoleComforts();
    void setupBoardsList();
    // The row a record shows as (none when the log's reader cannot read it).
    QTreeWidgetItem* addBoardRow(const QJsonObject& record);
    void showBoardsToday();
    // Counts a job's record or started line for today; the row it shows as,
    // or none (a started line answered by its record).
    QTreeWidgetItem* takeBoardEntry(const prodlog::Entry& e);
    QLabel* m_boardsToday = nullptr;
    QTimer* m_pendingRetry = nullptr;
    void retryPendingRecords();
    QString m_boardsDay;
    QString m_boardsLogProblem;
    int m_passedToday = 0;
    int m_failedToday = 0;
    int m_checksToday = 0;
    int m_noVerdictToday = 0;
    // Rows of today's jobs that started and have no record yet, by id.
    QHash<QString, QTreeWidgetItem*> m_openJobRows;
    FinalizeSettings m_settings;
    bool m_lampOn = false;
    QString m_consoleHistory;
    static constexpr qsizetype consoleHistoryLimit = 1 << 20;
    bool m_consoleEmpty = false;
    bool m_destroyed = false;
    bool m_jobRunning = false;
    // Close or quit while a job runs: done once the job has stopped.
    bool m_closeAfterJob = false;
    bool m_quitAfterJob = false;
    // avrdude writes the controller: quitting waits for it (only Cancel stops it).
    bool m_toolWriting = false;
    // The test-port item last chosen while nothing else ran.
    int m_testPortShown = 0;
    bool m_latencyNoticeShown = false;  // said once a run (the jobs' own)
    // Last: it ends before the jobs and the widgets it reports to go away.
    std::unique_ptr<ui::JobThread> m_jobThread;
};

}  // namespace vorn::finalize
