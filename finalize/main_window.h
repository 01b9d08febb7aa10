#pragma once
// TForm1: the finalizer's main window. The board jobs themselves are
// widget-free (FinalizerJobs, shared with vornctl); the window is their face
// (console, lamp, message boxes, avrdude's output window) and connects them
// to its controls:
//   main_window.cpp  setup, FormCreate/FormDestroy, menu, Cancel, busy lamp
//   console.cpp      the console and the rest of the jobs' face
//   console_comforts.cpp  the console's menu, time stamps, an unplugged adapter
//   connection.cpp   Device (with the COM-port detection) and Close
//   board_buttons.cpp  the buttons that run a job
//   run_tool.cpp     starting avrdude, its live output window


#include <QHash>
#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <memory>

#include "finalize/finalizer_jobs.h"
#include "finalize/job_face.h"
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

class TForm1 : public QMainWindow, public JobFace {
    Q_OBJECT
    // First, so that the run values below can refer into it.
    Link& m_link;
    FinalizerJobs m_jobs{m_link, *this};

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
    FinalizerJobs& jobs() { return m_jobs; }
    Link& link() { return m_link; }

    // ---- run values (the jobs' own) -------------------------------------------------------
    QString& programFolder = m_jobs.programFolder;
    int32_t& ftdiDeviceIndex = m_jobs.ftdiDeviceIndex;
    int32_t& ftdiComPort = m_jobs.ftdiComPort;
    ComProbeSnapshot& comProbeSnapshot = m_jobs.comProbeSnapshot;
    // 1 once the operator asked to stop; cleared by every operation that
    // starts a new job.
    int& cancelRequested = m_jobs.cancelRequested;
    double& firmwareVersion = m_jobs.firmwareVersion;
    QString& firmwareText = m_jobs.firmwareText;
    QString& fpgaVersionText = m_jobs.fpgaVersionText;
    uint32_t& probeLimitMs = m_jobs.probeLimitMs;
    int32_t busyCountdown = 0;
    OpenDialogSettings OpenDialog1;

    static constexpr uint32_t consoleSilenceMs = FinalizerJobs::defaultSilenceMs;
    static constexpr uint32_t consoleTotalMs = FinalizerJobs::defaultTotalMs;

    // ---- the jobs' face -------------------------------------------------------------------
    void logLine(const QString& text) override;
    void clearConsole() override;
    QString consoleText() const override;
    void markBusy() override;
    // The adapter went away while the link was open: closes the link once,
    // says so in the console and leaves the window ready for Device.
    void linkGone() override;
    void tell(const QString& text, Icon icon) override;
    std::optional<QString> chooseFile(const QString& title, int filterIndex,
                                      const QString& defaultExt) override;
    void ding() override;
    void chooseDevice() override { BtnRescanClick(); }
    void showFirmwareVersion(const QString& text) override;
    void showFpgaVersion(const QString& text) override;
    void showScanCore(int index) override;
    void showDevice(const QString& text) override;
    void showLinkClosed() override;
    void showProgress(int32_t value, int32_t maximum) override;
    void repaintNow() override;
    // A run that is shown puts the program's output live in a small window
    // that closes when it ends.
    ToolRun runTool(const QString& program, const QStringList& arguments, bool shown,
                    ToolRunOptions options) override;
    // A job left its record: a row in the Boards list, the day's count.
    void boardRecorded(const QJsonObject& record, const QString& logError) override;
    // Rows whose record still waits for the log are marked so.
    void recordsPending(const QStringList& ids, const QString& logError) override;
    // Records an earlier run could not write go into the log now; those it
    // still cannot take are listed as waiting.
    void deliverPendingRecords();
    // While lines wait for the log, it is tried again this often, so that
    // they go in once it takes writes even when no job follows.
    int pendingRetryMs = 10000;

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

    // The configuration for board firmware that ends its replies with ">"
    // (the link's prompt framing, chosen at start).
    bool promptFirmware() const { return m_jobs.promptFirmware(); }

    // ---- the jobs, as the window's handlers call them ---------------------------------------
    void delayMs(uint32_t ms) { m_jobs.delayMs(ms); }
    void logCancelled() { m_jobs.logCancelled(); }
    void logTimedOut() { m_jobs.logTimedOut(); }
    void logMissingFile(const QString& name) { m_jobs.logMissingFile(name); }
    void sendCommandLogged(const QString& command) { m_jobs.sendCommandLogged(command); }
    void consoleReader() { m_jobs.consoleReader(); }
    void waitBoardReady() { m_jobs.waitBoardReady(); }
    bool boardAlive() { return m_jobs.boardAlive(); }
    void readBoardInfo(bool reload) { m_jobs.readBoardInfo(reload); }
    bool fpgaNeedsUpdate() const { return m_jobs.fpgaNeedsUpdate(); }
    void promptInsertConfDis() { m_jobs.promptInsertConfDis(); }
    void promptRemoveConfDis() { m_jobs.promptRemoveConfDis(); }
    void logBoardSummary() { m_jobs.logBoardSummary(); }
    QString avrdudePath() const { return m_jobs.avrdudePath(); }
    bool programByIsp(const QString& flashFile, const QString& diamexPort) {
        return m_jobs.programByIsp(flashFile, diamexPort);
    }
    void dropLink() { m_jobs.dropLink(); }
    void reportNoResponse() { m_jobs.reportNoResponse(); }
    void reconnectLink() { m_jobs.reconnectLink(); }
    bool reconnectAndCheck(bool waitFirst) { return m_jobs.reconnectAndCheck(waitFirst); }
    bool checkProductionFiles() { return m_jobs.checkProductionFiles(); }
    void showResultSummary(const QString& middle) { m_jobs.showResultSummary(middle); }
    void recordError(uint8_t code) { m_jobs.recordError(code); }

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

    // True while a board job started by the operator runs (it may be waiting
    // with the window responsive).
    bool jobRunning() const { return m_jobRunning; }

protected:
    void closeEvent(QCloseEvent* event) override;

    // Connects an operator's control to a board job: errors end in a box, and
    // while one job waits a second one is not started (Cancel still works).
    template <class Sender, class Signal>
    void connectJob(Sender* sender, Signal signal, void (TForm1::*slot)()) {
        connect(sender, signal, this, [this, slot] { runJob(slot); });
    }
    void runJob(void (TForm1::*slot)());

private:
    void setupControls();
    void connectHandlers();
    void requestCancel() { m_jobs.requestCancel(); }

    std::unique_ptr<Ui::TForm1> ui;
    std::unique_ptr<ui::Prompter> m_prompter;
    std::unique_ptr<ui::Tdeviceselectbox> m_deviceselectbox;
    std::unique_ptr<TAboutBox> m_aboutBox;
    QTimer* m_timer1 = nullptr;
    QDialog* m_toolWindow = nullptr;
    ui::ConsoleComforts* m_comforts = nullptr;  // owned by the console
    void setupConsoleComforts();
    void setupBoardsList();
    // The firmware files of the ISP jobs, into the record of the job.
    void recordFirmwareFiles(const QString& flashFile);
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
    bool m_latencyNoticeShown = false;  // said once a run
};

}  // namespace vorn::finalize
