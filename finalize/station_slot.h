#pragma once
// One slot of the station: one adapter, found by its serial text, with its
// own link, its own FinalizerJobs, its own job thread and its own face, and
// the widgets that show it (a row in the station's grid and a console of its
// own). The slot lives on the window's thread; its job runs on its worker
// and reaches the widgets only through posted messages (station_face.h).
// While a job runs, the link and the jobs are the worker's; the window
// touches them only between jobs.

#include <QColor>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "finalize/finalizer_jobs.h"
#include "finalize/station_face.h"
#include "finalize/station_ports.h"
#include "link/vorn_com.h"

class QCheckBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace vorn {
class Driver;
}
namespace vorn::ui {
class JobThread;
}

namespace vorn::finalize {

class StationQuestions;

// The jobs the station runs on every ticked slot at once.
enum class StationJob { Readout, FpgaUpdate, Upload, Finalize, ProductionRun, AvrUpdate };
QString stationJobName(StationJob job);

// What the operator chose once for every slot.
struct StationJobArgs {
    QString corePath, coreNumber;  // Upstream Core File
    QString flashFile;             // production run
    QString firmwarePath;          // AVR update by boot loader: the HEX file
};

// A finished job's verdict as the slot shows it: the one place the station
// reads how a job ended. From the record the job left, and from where the
// job stopped (FinalizerJobs::lastStoppedAt, empty when it ran to its end)
// with the link still open or not: a job that stopped is never shown as
// passed, whatever its record says.
struct SlotVerdict {
    QString text;
    QColor colour;
};
SlotVerdict slotVerdict(const QJsonObject& record, const QString& stoppedAt, bool linkOpen);

struct SlotSetup {
    int number = 1;  // counted from 1 in the order the adapters were found
    QString serial, description;
    std::shared_ptr<Driver> driver;
    std::string comPattern = "/dev/ttyUSB%d";
    Framing framing = Framing::Line;
    QString programFolder;  // with a trailing separator
    // The wire trace asked for (--trace): each slot traces into a file of
    // its own beside it (slotTracePath), so a board's bytes and pauses read
    // as those of a single-board run. Empty: none.
    QString traceFile;
};

// "trace.txt" and "VORN0002" give "trace-VORN0002.txt"; the serial text's
// characters other than letters, digits, "-" and "_" as "_".
QString slotTracePath(const QString& traceFile, const QString& serial);

class StationSlot : public QObject {
    Q_OBJECT
  public:
    StationSlot(const SlotSetup& setup, StationQuestions& questions, QObject* parent = nullptr);
    ~StationSlot() override;

    int number() const { return m_number; }
    const QString& serial() const { return m_serial; }
    // How the operator knows the slot: "slot 2 (VORN0002)".
    QString name() const;

    // ---- widgets (made by the slot, placed by the station) ---------------------------
    // Adds the slot's row to `grid` at `row`.
    void addRowTo(QGridLayout& grid, int row);
    QCheckBox& tick() { return *m_tick; }
    QPushButton& cancelButton() { return *m_cancel; }
    QPlainTextEdit& console() { return *m_console; }
    QLabel& verdictLabel() { return *m_verdict; }
    QLabel& stepLabel() { return *m_step; }
    QLabel& versionsLabel() { return *m_versions; }
    QProgressBar& progress() { return *m_progress; }
    QLineEdit& ispPortEdit() { return *m_ispPort; }
    QLineEdit& bootPortEdit() { return *m_bootPort; }
    bool lampOn() const { return m_lampOn; }

    // ---- state ------------------------------------------------------------------------
    // Whether the adapter is plugged in (a pulled one's slot is greyed out
    // and runs nothing until it is back).
    bool present() const { return m_present; }
    void setPresent(bool on);
    bool running() const;
    // Ticked, present and idle: ready for the next job.
    bool ready() const;
    SlotPorts ports() const;
    // The verdict of the last job ("" before the first).
    QString verdictText() const;
    // The last record the slot's jobs left (empty before the first).
    const QJsonObject& lastRecord() const { return m_lastRecord; }

    // ---- operator -------------------------------------------------------------------
    // Starts `job` on the slot's worker; false when it runs one already or
    // the adapter is gone.
    bool start(StationJob job, const StationJobArgs& args);
    void cancel();
    // The station closes: the job stops at its next step.
    void stopForClose();
    void waitForEnd();
    // At every tick of the station's timer: the lamp, and a link whose
    // adapter was pulled while nothing ran is closed by a job of its own.
    void tickTimer();

    ui::JobThread& jobThread() { return *m_thread; }
    // The thread the slot's last job ran on, and whether it is the caller.
    std::thread::id workerId() const { return m_workerId.load(); }
    bool onWorker() const { return workerId() == std::this_thread::get_id(); }
    // Between jobs only (see above).
    FinalizerJobs& jobs() { return m_jobs; }
    Link& link() { return m_link; }

    // ---- what the job's messages do (window's thread) ---------------------------------
    void logLine(const QString& text);
    void clearConsole();
    QString consoleText() const;
    void markBusy();
    void showFirmwareVersion(const QString& text);
    void showFpgaVersion(const QString& text);
    void showScanCore(int index);
    void showDevice(const QString& text);
    void showProgress(int32_t value, int32_t maximum);
    void toolOutput(const QByteArray& chunk);
    void boardRecorded(const QJsonObject& record, const QString& logError);
    void recordsPending(const QStringList& ids, const QString& logError);
    void openFailed() { m_openFailed = true; }

  signals:
    // Every console line, for the station's combined log.
    void lineLogged(const QString& text);
    // The job ended and its verdict is shown.
    void jobEnded();
    // A record could not go into the production log (empty: it went).
    void logProblem(const QString& error);

  private:
    // On the worker.
    void runJob(StationJob job, const StationJobArgs& args, const SlotPorts& given);
    bool openLink(int bootPort);
    void jobThreadFinished();
    void showVerdict(const SlotVerdict& v);
    void showVersions();

    int m_number;
    QString m_serial, m_description;
    // First: the face and the jobs refer to the link, the jobs to the face.
    Link m_link;
    SlotFace m_face;
    FinalizerJobs m_jobs{m_link, m_face};

    QCheckBox* m_tick = nullptr;
    QLabel* m_lamp = nullptr;
    QLabel* m_versions = nullptr;
    QLabel* m_step = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_verdict = nullptr;
    QLineEdit* m_ispPort = nullptr;
    QLineEdit* m_bootPort = nullptr;
    QPushButton* m_cancel = nullptr;
    QPlainTextEdit* m_console = nullptr;

    bool m_present = true;
    bool m_lampOn = false;
    int m_lampCountdown = 0;
    QString m_firmware, m_fpga, m_scanCore, m_jobName;
    QJsonObject m_lastRecord, m_recordOfJob;
    bool m_openFailed = false;
    bool m_closingGoneLink = false;
    // Where the job stopped and whether its link stayed open (the worker's
    // last word on the job, posted before it ends).
    QString m_stoppedAt;
    bool m_linkOpenAtEnd = true;
    std::atomic<std::thread::id> m_workerId{};
    QString m_toolLine;  // avrdude's output up to its next line end
    // Last: it ends before the jobs and the link it runs on.
    std::unique_ptr<ui::JobThread> m_thread;
};

}  // namespace vorn::finalize
