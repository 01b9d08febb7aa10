#pragma once
// TForm1: the finalizer's main window. Its handlers (slots named after the
// window's controls) and the services the finalizer's jobs share live here:
//   main_window.cpp  setup, FormCreate/FormDestroy, menu, Cancel, busy lamp
//   console.cpp      console lines, delayMs, sendCommandLogged/consoleReader
//   console_comforts.cpp  the console's menu, time stamps, an unplugged adapter
//   connection.cpp   Device (with the COM-port detection) and Close
//   readout.cpp      the board readout and "Reset Vorn"
//   test_commands.cpp  test port, "Upd FPGA", "Upstream Core File"
//   run_tool.cpp     starting avrdude, its live output window
//   avr_update.cpp   the boot-loader update
//   isp_programming.cpp  programming through the DIAMEX ISP programmer, "AVR only"
//   link_recovery.cpp    dropping, reporting and reopening the link after programming
//   production_run.cpp   the production run, Finalize, the production mode
//   prompt_firmware.cpp  the command reader for firmware that answers with ">"

#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <memory>

#include "avrdude_runner.h"
#include "link/ui/prompter.h"

class QDialog;
class QTimer;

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
    // separator. Empty: the program's own folder.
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
public:
    // `prompter` shows everything modal; null: real dialogs over this window.
    explicit TForm1(const FinalizeSettings& settings = {},
                    std::unique_ptr<ui::Prompter> prompter = nullptr, QWidget* parent = nullptr);
    ~TForm1() override;  // runs FormDestroy

    Ui::TForm1& form() { return *ui; }
    ui::Prompter& prompter() { return *m_prompter; }
    ui::Tdeviceselectbox& deviceselectbox() { return *m_deviceselectbox; }
    TAboutBox& AboutBox() { return *m_aboutBox; }
    QTimer& Timer1() { return *m_timer1; }

    // ---- run values -----------------------------------------------------------
    QString programFolder;
    int32_t ftdiDeviceIndex = -1;
    int32_t ftdiComPort = 0;
    std::array<int32_t, 32> comProbeSnapshot{};
    int32_t busyCountdown = 0;
    // 1 once the operator asked to stop; cleared by every operation that
    // starts a new job.
    int cancelRequested = 0;
    double firmwareVersion = 0;
    QString firmwareText;
    QString fpgaVersionText = QStringLiteral("00000000");
    OpenDialogSettings OpenDialog1;

    // The console reader gives up after this long without a byte from the
    // board. Long enough for the quiet stretches of an FPGA update, short
    // enough that a board that died is noticed; Cancel ends it at any time.
    static constexpr uint32_t consoleSilenceMs = 60000;
    // ... and after this long in all, for a board that keeps printing without
    // ever sending its closing "#" line.
    static constexpr uint32_t consoleTotalMs = 10 * 60000;

    // ---- services the finalizer's jobs share ------------------------------------
    void setBusyLamp(bool on);
    void markBusy();
    void delayMs(uint32_t ms);
    void logLine(const QString& text);
    void logCancelled();
    void logTimedOut();
    void logMissingFile(const QString& name);
    void clearConsole();
    // The console's lines, in order (none after clearConsole).
    QStringList consoleLines() const;
    void sendCommandLogged(const QString& command);
    void consoleReader();
    // The adapter went away while the link was open: closes the link once,
    // says so in the console and leaves the window ready for Device.
    void linkGone();
    // The console's context menu (copy, clear, save, time stamps).
    ui::ConsoleComforts& consoleComforts() { return *m_comforts; }
    void showLinkOpen();
    void showLinkClosed();
    void resetBoardState();

    // The configuration for board firmware that ends its replies with ">"
    // (the link's prompt framing, chosen at start).
    static bool promptFirmware();

    // ---- board readout ------------------------------------------------------------
    void waitBoardReady();
    bool boardAlive();
    void readBoardInfo(bool reload);
    bool fpgaNeedsUpdate() const;
    void promptInsertConfDis();
    void promptRemoveConfDis();
    void logBoardSummary();

    // Whether avrdude can be started: in the program folder, else on PATH.
    // Empty when neither has it.
    QString avrdudePath() const;

    // ---- AVR programming ------------------------------------------------------------
    // Runs `program` in the program folder and waits for its end, keeping the
    // window alive; a run that is not hidden shows the program's output live
    // in a small window that closes when it ends. `limitMs` 0: no time limit.
    // `stoppable`: Cancel stops it.
    ToolRun runTool(const QString& program, const QStringList& arguments, bool hidden,
                    uint32_t limitMs = 0, bool stoppable = false);
    // The output window of the run in progress (null when none is shown).
    QDialog* toolWindow() const { return m_toolWindow; }
    bool programByIsp(const QString& flashFile, const QString& diamexPort);
    void dropLink();
    void reportNoResponse();
    void reconnectLink();
    bool reconnectAndCheck(bool waitFirst);
    // ---- production run -------------------------------------------------------------
    // Checks the program folder for the production files; true when one is
    // missing.
    bool checkProductionFiles();
    // The tally as a message box around `middle`.
    void showResultSummary(const QString& middle);

    // Adds one error of `code` to the link's tally.
    static void recordError(uint8_t code);
    // The ISP probe writes nothing, so it may be stopped: after this long
    // (a probe takes a second or two; a silent programmer would keep avrdude
    // waiting for minutes), or on Cancel.
    uint32_t probeLimitMs = 30000;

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
    void requestCancel();
    void promptConsoleReader();
    // The COM port whose probe result changed since the snapshot, or -1.
    int32_t changedComPort() const;

    std::unique_ptr<Ui::TForm1> ui;
    std::unique_ptr<ui::Prompter> m_prompter;
    std::unique_ptr<ui::Tdeviceselectbox> m_deviceselectbox;
    std::unique_ptr<TAboutBox> m_aboutBox;
    QTimer* m_timer1 = nullptr;
    QDialog* m_toolWindow = nullptr;
    ui::ConsoleComforts* m_comforts = nullptr;  // owned by the console
    void setupConsoleComforts();
    FinalizeSettings m_settings;
    bool m_lampOn = false;
    bool m_consoleEmpty = false;
    bool m_destroyed = false;
    bool m_jobRunning = false;
    // Counts every cancel request, so that a wait can tell a press made while
    // it runs from a flag left set by an earlier one.
    uint64_t m_cancelPresses = 0;
};

}  // namespace vorn::finalize
