/*
 * One slot of the multi-board station: a row of widgets for one adapter, known by its serial text,
 * with its own link, job set, face and worker thread. start() readies the row on the window's
 * thread and runs runJob on the worker. runJob opens the adapter by finding its serial in the
 * driver's device list, runs one job inside recordJob, and posts the stop point and link state
 * back. The face hands the job's messages to the slot's message methods. When the worker ends,
 * jobThreadFinished turns the kept record into a coloured verdict and emits jobEnded, and
 * tickTimer drives the busy lamp and closes the link of an adapter pulled while idle.
 */
#include "finalize/station_slot.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <algorithm>
#include <utility>

#include "finalize/avrdude_commands.h"
#include "finalize/job_record.h"
#include "finalize/readout_rules.h"
#include "finalize/station_questions.h"
#include "link/host.h"
#include "link/longword_file.h"
#include "link/ui/guard.h"
#include "link/ui/job_thread.h"
#include "link/wire_trace.h"

namespace vorn::finalize {

namespace {
// The explicit size keeps every byte, embedded NULs included, and each byte becomes one character,
// so a driver's serial is compared with the slot's serial byte for byte.
QString latin1(const std::string& s) {
    return QString::fromLatin1(s.data(), qsizetype(s.size()));
}

// Verdict colours: green for passed, red for failed or link lost, orange for cancelled, grey for
// not started, blue while running.
const QColor passedColour(0x00, 0x80, 0x00);
const QColor failedColour(0xC0, 0x00, 0x00);
const QColor stoppedColour(0xC0, 0x70, 0x00);
const QColor quietColour(0x60, 0x60, 0x60);
const QColor runningColour(0x00, 0x40, 0xC0);

// How long the lamp stays lit after the wire was busy, in timer ticks.
constexpr int lampTicks = 5;

// The firmware files of the ISP jobs, into the record (as the single-board
// window records them).
void recordFirmwareFiles(FinalizerJobs& jobs, const QString& flashFile) {
    // QDir::filePath returns an absolute flashFile unchanged; a relative one is taken inside the
    // program folder, and the EEPROM path is derived from that joined path.
    const QString flash = QDir(jobs.programFolder).filePath(flashFile);
    jobs.recordFile(QStringLiteral("flash"), flash);
    jobs.recordFile(QStringLiteral("eeprom"), eepromPathFor(flash));
}

// Example: " 7 " gives 7, while "" or "-1" gives `otherwise`; runJob passes 0, so an empty
// boot-loader field becomes port 0.
int portNumber(const QString& text, int otherwise) {
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    return ok && n >= 0 ? n : otherwise;
}
}  // namespace

// The fallback after the switch is reached only for a value outside the enum's listed cases.
QString stationJobName(StationJob job) {
    switch (job) {
        case StationJob::Readout:
            return QStringLiteral("Device readout");
        case StationJob::FpgaUpdate:
            return QStringLiteral("FPGA update");
        case StationJob::Upload:
            return QStringLiteral("Upstream Core File");
        case StationJob::Finalize:
            return QStringLiteral("Finalize");
        case StationJob::ProductionRun:
            return QStringLiteral("Production run");
        case StationJob::AvrUpdate:
            return QStringLiteral("AVR update by boot loader");
    }
    return {};
}

// Example: trace file "/tmp/wire.log" and serial "AB 1/2" give "/tmp/wire-AB_1_2.log".
// "wire.tar.gz" becomes "wire-AB_1_2.tar.gz", and a name with no suffix becomes "wire-AB_1_2".
// Non-ASCII letters are replaced as well, so each slot writes its own file.
QString slotTracePath(const QString& traceFile, const QString& serial) {
    QString safe = serial;
    for (QChar& c : safe)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('-') &&
            c != QLatin1Char('_'))
            c = QLatin1Char('_');
    const QFileInfo f(traceFile);
    const QString name = f.completeSuffix().isEmpty() ? f.fileName() + QLatin1Char('-') + safe
                                                      : f.baseName() + QLatin1Char('-') + safe +
                                                            QLatin1Char('.') + f.completeSuffix();
    return f.dir().filePath(name);
}

// Example: verdict "failed", cause "timeout" and failedStep "readout" give "failed: timeout at
// readout" in red. A cause equal to the verdict is not repeated, and only "cancelled" is shown in
// orange.
SlotVerdict slotVerdict(const QJsonObject& record, const QString& stoppedAt, bool linkOpen) {
    const QString verdict = record.value(QLatin1String("verdict")).toString();
    const QString step = record.value(QLatin1String("failedStep")).toString();
    const QString cause = record.value(QLatin1String("cause")).toString();
    // A passed record counts as passed only when the job reported no stop point; if the link was
    // closed at the end, the stop is shown in red as a lost link.
    if (verdict == QLatin1String("passed") && !stoppedAt.isEmpty())
        // The job said it stopped; its record did not see why.
        return {(linkOpen ? QStringLiteral("cancelled at ") : QStringLiteral("link lost at ")) +
                    stoppedAt + QStringLiteral(" (the record says passed)"),
                linkOpen ? stoppedColour : failedColour};
    if (verdict == QLatin1String("passed")) return {verdict, passedColour};
    QString text = verdict.isEmpty() ? QStringLiteral("no verdict") : verdict;
    if (!cause.isEmpty() && cause != verdict) text += QStringLiteral(": ") + cause;
    if (!step.isEmpty()) text += QStringLiteral(" at ") + step;
    return {text, verdict == QLatin1String("cancelled") ? stoppedColour : failedColour};
}

// Each slot gets its own trace file, named from its serial. A trace that fails to open does not
// stop the slot: the error is held in traceError until the console exists and is then shown as a
// warning.
StationSlot::StationSlot(const SlotSetup& setup, StationQuestions& questions, QObject* parent)
    : QObject(parent),
      m_number(setup.number),
      m_serial(setup.serial),
      m_description(setup.description),
      m_link(setup.driver),
      m_face(*this, m_link, questions) {
    m_face.setJobs(m_jobs);
    m_link.setComPortPattern(setup.comPattern);
    m_link.setFraming(setup.framing);
    m_jobs.programFolder = setup.programFolder;
    // Every slot probes in the same folder, at the same time.
    m_jobs.probeLogName = probeLogNameFor(m_serial);
    m_jobs.keepProductionLog = true;
    // The station has no folder menu of its own.
    m_jobs.chooseFolderHint = QStringLiteral(
        "choose another folder with File > Production folder... in the single-board window, or "
        "start the station with --production-folder");
    QString traceError;
    if (!setup.traceFile.isEmpty()) {
        auto trace = std::make_shared<WireTrace>();
        const std::string error =
            trace->open(QFile::encodeName(slotTracePath(setup.traceFile, m_serial)).toStdString());
        if (error.empty())
            m_link.setWireTrace(std::move(trace));
        else
            traceError = QString::fromLocal8Bit(error.c_str());
    }

    m_tick = new QCheckBox(name());
    m_tick->setObjectName(QStringLiteral("Tick%1").arg(m_number));
    m_tick->setToolTip(m_description);
    m_lamp = new QLabel;
    m_lamp->setObjectName(QStringLiteral("Lamp%1").arg(m_number));
    m_lamp->setFixedSize(14, 14);
    m_lamp->setAutoFillBackground(true);
    m_versions = new QLabel;
    m_versions->setObjectName(QStringLiteral("Versions%1").arg(m_number));
    m_step = new QLabel;
    m_step->setObjectName(QStringLiteral("Step%1").arg(m_number));
    m_step->setMinimumWidth(220);
    m_step->setMaximumWidth(320);
    m_progress = new QProgressBar;
    m_progress->setObjectName(QStringLiteral("Progress%1").arg(m_number));
    // A range of 0..1 at value 0 shows an empty bar; a range of 0..0 would show Qt's busy
    // indicator instead.
    m_progress->setRange(0, 1);
    m_progress->setValue(0);
    m_progress->setMaximumWidth(120);
    m_verdict = new QLabel;
    m_verdict->setObjectName(QStringLiteral("Verdict%1").arg(m_number));
    m_verdict->setMinimumWidth(160);
    QFont bold = m_verdict->font();
    bold.setBold(true);
    m_verdict->setFont(bold);
    // One validator, owned by the slot, serves both port fields. It accepts zero to three digits,
    // so an empty field is allowed while typing; portConflicts checks for one to three digits
    // later.
    const auto* digits =
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,3}")), this);
    // Both fields start from what was stored for this serial, and editing either one writes both
    // back through `remember`.
    const SlotPorts remembered = rememberedPorts(m_serial);
    m_ispPort = new QLineEdit(remembered.isp);
    m_ispPort->setObjectName(QStringLiteral("IspPort%1").arg(m_number));
    m_ispPort->setValidator(digits);
    m_ispPort->setMaximumWidth(50);
    m_ispPort->setToolTip(QStringLiteral("COM port of this board's ISP programmer"));
    m_bootPort = new QLineEdit(remembered.bootLoader);
    m_bootPort->setObjectName(QStringLiteral("BootPort%1").arg(m_number));
    m_bootPort->setValidator(digits);
    m_bootPort->setMaximumWidth(50);
    m_bootPort->setToolTip(QStringLiteral("COM port of this board's adapter (the boot loader's)"));
    m_cancel = new QPushButton(QStringLiteral("Cancel"));
    m_cancel->setObjectName(QStringLiteral("Cancel%1").arg(m_number));
    m_cancel->setEnabled(false);
    m_console = new QPlainTextEdit;
    m_console->setObjectName(QStringLiteral("Console%1").arg(m_number));
    m_console->setReadOnly(true);
    // The console is capped at 20000 blocks, so the oldest lines drop off on long runs.
    m_console->setMaximumBlockCount(20000);
    QFont mono;
    mono.setFamilies({QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Monospace")});
    mono.setStyleHint(QFont::TypeWriter);
    mono.setPixelSize(12);
    m_console->setFont(mono);

    connect(m_cancel, &QPushButton::clicked, this, &StationSlot::cancel);
    auto remember = [this] { rememberPorts(m_serial, ports()); };
    connect(m_ispPort, &QLineEdit::editingFinished, this, remember);
    connect(m_bootPort, &QLineEdit::editingFinished, this, remember);

    // The thread must exist before tickTimer and any call to running(), because running()
    // dereferences m_thread.
    m_thread = std::make_unique<ui::JobThread>();
    connect(m_thread.get(), &ui::JobThread::finished, this, &StationSlot::jobThreadFinished);
    showVersions();
    tickTimer();
    if (!traceError.isEmpty())
        m_console->appendPlainText(QStringLiteral("##### Warning: no wire trace for this slot: ") +
                                   traceError);
}

// The cancel request comes first, and the wait follows. This way the worker has stopped using the
// slot's link and jobs before the link is released.
StationSlot::~StationSlot() {
    m_jobs.requestCancel();
    if (m_thread && m_thread->running()) {
        m_jobs.stopJob(JobStop::Closing);
        m_thread->waitForEnd();
    }
    m_thread.reset();
    m_link.release();
}

// Example: slot 2 with serial "VORN0002" gives "slot 2 (VORN0002)".
QString StationSlot::name() const {
    return QStringLiteral("slot ") + QString::number(m_number) + QStringLiteral(" (") + m_serial +
           QLatin1Char(')');
}

// Nine columns in a fixed order. setPresent leaves m_verdict and m_cancel alone, so the last
// verdict stays readable and a running job can still be cancelled after its adapter is unplugged.
void StationSlot::addRowTo(QGridLayout& grid, int row) {
    int col = 0;
    for (QWidget* w :
         std::initializer_list<QWidget*>{m_tick, m_lamp, m_versions, m_step, m_progress, m_verdict,
                                         m_ispPort, m_bootPort, m_cancel})
        grid.addWidget(w, row, col++);
}

void StationSlot::setPresent(bool on) {
    m_present = on;
    for (QWidget* w : std::initializer_list<QWidget*>{m_tick, m_lamp, m_versions, m_step,
                                                      m_progress, m_ispPort, m_bootPort})
        w->setEnabled(on);
    m_tick->setToolTip(on ? m_description
                          : m_description +
                                QStringLiteral(" (unplugged: plug it in to use this slot)"));
    // The unplugged note replaces the step only while idle. Plugging back clears only that exact
    // note, so a text like "Readout ended" stays.
    if (!on && !running()) m_step->setText(QStringLiteral("adapter unplugged"));
    if (on && !running() && m_step->text() == QLatin1String("adapter unplugged")) m_step->clear();
}

bool StationSlot::running() const {
    return m_thread->running();
}

bool StationSlot::ready() const {
    return m_present && m_tick->isChecked() && !running();
}

SlotPorts StationSlot::ports() const {
    return {m_ispPort->text().trimmed(), m_bootPort->text().trimmed()};
}

QString StationSlot::verdictText() const {
    return m_verdict->text();
}

// Returns false when a job is already running or the adapter is unplugged. Otherwise it resets the
// per-job state that jobThreadFinished reads, before the worker starts.
bool StationSlot::start(StationJob job, const StationJobArgs& args) {
    if (running() || !m_present) return false;
    m_jobName = stationJobName(job);
    m_recordOfJob = {};
    m_openFailed = false;
    m_stoppedAt.clear();
    m_linkOpenAtEnd = true;
    m_step->setText(m_jobName);
    m_progress->setRange(0, 1);
    m_progress->setValue(0);
    showVerdict({QStringLiteral("running"), runningColour});
    m_cancel->setEnabled(true);
    m_ispPort->setEnabled(false);
    m_bootPort->setEnabled(false);
    logLine(QStringLiteral("=== ") + m_jobName + QStringLiteral(" on ") + name());
    // The ports are read here, on the window's thread, and captured by value, so the worker never
    // reads the line edits. The fields were disabled just before, so the shown values match the
    // job's.
    const SlotPorts given = ports();
    return m_thread->start([this, job, args, given] {
        m_workerId = std::this_thread::get_id();
        // Uploads are paced by 1 ms sleeps: they end when due, not up to
        // the timer slack later.
        const FineSleeps fine;
        try {
            runJob(job, args, given);
        } catch (...) {
            // As in the single-board window, an error that ends a job ends
            // in a box, here named by its slot.
            const QString text = ui::errorText(std::current_exception());
            m_face.logLine(QStringLiteral("##### Error: ") + text);
            m_face.tell(text, JobFace::Icon::Error);
        }
    });
}

// Rebuilds the device list and takes the first entry whose serial matches this slot's. The count
// is clamped to the table size, so a larger count never reads past the table. On success the row
// and the boot-loader port go into the jobs; each failure logs why and returns false.
bool StationSlot::openLink(int bootPort) {
    std::string message;
    m_link.createDeviceList(message);
    const uint32_t listed = std::min<uint32_t>(m_link.deviceCount, vorn::deviceTableSize);
    int row = -1;
    for (uint32_t i = 0; i < listed && row < 0; ++i)
        if (latin1(m_link.deviceTable[i].serial) == m_serial) row = int(i);
    if (row < 0) {
        m_face.logLine(QStringLiteral("##### Error: adapter ") + m_serial +
                       QStringLiteral(" is not plugged in; plug it in and start the job again."));
        return false;
    }
    m_link.connectDevice(row, message);
    if (!m_link.connected) {
        m_face.logLine(QStringLiteral("##### Error: cannot open adapter ") + m_serial +
                       (message.empty() ? QString() : QStringLiteral(": ") + latin1(message)) +
                       QStringLiteral("; close the program that uses it and start the job again."));
        return false;
    }
    m_jobs.ftdiDeviceIndex = row;
    m_jobs.ftdiComPort = bootPort;
    m_face.logLine(QStringLiteral("Opened adapter ") + m_serial + QStringLiteral(" (") +
                   m_description + QStringLiteral(")"));
    m_face.showDevice(m_serial);
    return true;
}

// An empty or unusable boot-loader field gives port 0. The link is opened only when it is not
// already open. If opening fails, no job runs and no record is made.
void StationSlot::runJob(StationJob job, const StationJobArgs& a, const SlotPorts& given) {
    const int bootPort = portNumber(given.bootLoader, 0);
    if (!m_link.connected && !openLink(bootPort)) {
        ui::postToWindowThread(this, [this] { openFailed(); });
        return;
    }
    // This is set again for the case where the link was already open and openLink was skipped,
    // since the field may have changed since the last job.
    m_jobs.ftdiComPort = bootPort;
    // The jobs and their records as the single-board window runs them.
    switch (job) {
        case StationJob::Readout:
            recordJob(m_jobs, QStringLiteral("readout"), QStringLiteral("readout"),
                      [&] { m_jobs.refresh(); });
            break;
        case StationJob::FpgaUpdate:
            recordJob(m_jobs, QStringLiteral("FPGA update"), QStringLiteral("ready wait"),
                      [&] { m_jobs.updateFpga(); });
            break;
        case StationJob::Upload:
            // Only LongwordFileError is caught here; any other exception goes on to the catch in
            // start().
            try {
                recordJob(m_jobs, QStringLiteral("upload"), QStringLiteral("core file"), [&] {
                    m_jobs.recordFile(QStringLiteral("core"), a.corePath);
                    m_jobs.uploadCoreFile(a.corePath, a.coreNumber);
                });
            } catch (const LongwordFileError& e) {
                // The single-board window's box, named by the slot.
                const QString text = QString::fromLocal8Bit(e.what());
                m_face.logLine(QStringLiteral("##### Error: ") + text);
                m_face.tell(text, JobFace::Icon::Error);
            }
            break;
        case StationJob::Finalize:
            recordJob(m_jobs, QStringLiteral("finalize"), QStringLiteral("readout"),
                      [&] { m_jobs.finalizeBoard(); });
            break;
        case StationJob::AvrUpdate:
            // avrdude on this slot's boot-loader port, with the file chosen
            // once for every slot.
            m_face.setChosenFile(a.firmwarePath);
            recordJob(
                m_jobs, QStringLiteral("AVR programming"), QStringLiteral("boot loader"),
                [&] { return m_jobs.updateAvrByBootLoader(); }, true);
            m_face.setChosenFile({});
            break;
        case StationJob::ProductionRun:
            recordJob(m_jobs, QStringLiteral("production run"), QStringLiteral("production files"),
                      [&] {
                          // The firmware files go into the record only while the adapter's link is
                          // open.
                          if (m_link.connected) recordFirmwareFiles(m_jobs, a.flashFile);
                          return m_jobs.productionRun(a.flashFile, given.isp);
                      });
            break;
    }
    // The stop point and link state are read on the worker and carried by value into the posted
    // call, so the window's thread reads no job state directly.
    ui::postToWindowThread(this, [this, at = m_jobs.lastStoppedAt(), open = m_link.connected] {
        m_stoppedAt = at;
        m_linkOpenAtEnd = open;
    });
}

// The verdict comes from the first that applies: a record kept by boardRecorded, then a failed
// open, then "not started". Example: a record with verdict "cancelled" shows "cancelled" in
// orange.
void StationSlot::jobThreadFinished() {
    // Closing a pulled adapter's link was no job of the operator's: the
    // last job's verdict stays.
    if (std::exchange(m_closingGoneLink, false)) return;
    m_cancel->setEnabled(false);
    m_ispPort->setEnabled(m_present);
    m_bootPort->setEnabled(m_present);
    m_step->setText(m_present ? m_jobName + QStringLiteral(" ended")
                              : QStringLiteral("adapter unplugged"));
    if (!m_recordOfJob.isEmpty())
        showVerdict(slotVerdict(m_recordOfJob, m_stoppedAt, m_linkOpenAtEnd));
    else if (m_openFailed)
        showVerdict({QStringLiteral("not opened"), failedColour});
    else
        showVerdict({QStringLiteral("not started"), quietColour});
    logLine(QStringLiteral("=== ") + m_jobName + QStringLiteral(": ") + m_verdict->text());
    emit jobEnded();
}

// WindowText colours the label's text, not its background.
void StationSlot::showVerdict(const SlotVerdict& v) {
    m_verdict->setText(v.text);
    QPalette pal = m_verdict->palette();
    pal.setColor(QPalette::WindowText, v.colour);
    m_verdict->setPalette(pal);
}

void StationSlot::cancel() {
    if (!running()) return;
    m_jobs.requestCancel();
    m_jobs.logCancelled();
}

// Stops without waiting; waitForEnd is a separate call, so every slot can be told to stop before
// the caller waits on any of them.
void StationSlot::stopForClose() {
    m_jobs.requestCancel();
    if (running()) m_jobs.stopJob(JobStop::Closing);
}

void StationSlot::waitForEnd() {
    m_thread->waitForEnd();
}

// The pulled-adapter check runs only while idle; during a job the pulled adapter is left to that
// job. The flag is set before the thread starts, so jobThreadFinished skips the closing run.
void StationSlot::tickTimer() {
    // An adapter pulled while nothing runs: its link is closed by a job of
    // its own, as closing a vanished device is the driver's business.
    if (!running() && m_link.connected && m_link.gone()) {
        m_closingGoneLink = true;
        m_thread->start([this] { m_face.linkGone(); });
    }
    // Example: markBusy sets the countdown to 5. Five ticks then see it above zero, keep the lamp
    // lit and count down, and the sixth tick turns it off. The palette is rewritten only when that
    // state changes.
    const bool on = m_lampCountdown > 0;
    if (on) --m_lampCountdown;
    if (on == m_lampOn && m_lamp->autoFillBackground()) return;
    m_lampOn = on;
    QPalette pal = m_lamp->palette();
    pal.setColor(QPalette::Window, on ? QColor(0xFF, 0x10, 0x00) : QColor(0x20, 0x00, 0x00));
    m_lamp->setPalette(pal);
}

// ---- the job's messages ------------------------------------------------------------------

void StationSlot::logLine(const QString& text) {
    // While a job runs, the step label shows up to 60 characters of the latest non-blank line.
    // lineLogged is emitted for every line, blank lines included.
    m_console->appendPlainText(text);
    // The line of the running job's last step, shown beside the slot.
    if (running() && !text.trimmed().isEmpty())
        m_step->setText(m_jobName + QStringLiteral(": ") + text.left(60));
    emit lineLogged(text);
}

void StationSlot::clearConsole() {
    m_console->clear();
}

QString StationSlot::consoleText() const {
    return m_console->toPlainText();
}

void StationSlot::markBusy() {
    m_lampCountdown = lampTicks;
}

void StationSlot::showVersions() {
    // Unknown versions show as "-", for example "FW -  FPGA -" before the first readout.
    QString text = QStringLiteral("FW ") +
                   (m_firmware.isEmpty() ? QStringLiteral("-") : m_firmware) +
                   QStringLiteral("  FPGA ") + (m_fpga.isEmpty() ? QStringLiteral("-") : m_fpga);
    if (!m_scanCore.isEmpty()) text += QStringLiteral("  ") + m_scanCore;
    m_versions->setText(text);
}

void StationSlot::showFirmwareVersion(const QString& text) {
    m_firmware = text;
    showVersions();
}

void StationSlot::showFpgaVersion(const QString& text) {
    m_fpga = text;
    showVersions();
}

void StationSlot::showScanCore(int index) {
    // A negative or too-large index clears the scan-core name rather than indexing the table.
    m_scanCore = index >= 0 && size_t(index) < scanCoreNames.size()
                     ? QString::fromLatin1(scanCoreNames[size_t(index)])
                     : QString();
    showVersions();
}

void StationSlot::showDevice(const QString& text) {
    m_tick->setStatusTip(text);
}

void StationSlot::showProgress(int32_t value, int32_t maximum) {
    // The maximum is clamped to at least 1, so a maximum of 0 gives a 0..1 bar instead of the busy
    // indicator.
    m_progress->setRange(0, std::max<int32_t>(maximum, 1));
    m_progress->setValue(value);
}

// A partial line is kept in m_toolLine across chunks. Example: "Writing ###" followed by
// "#\rdone\n" shows "Writing ####" and then "done". The empty piece between a CR and an LF is
// dropped as blank.
void StationSlot::toolOutput(const QByteArray& chunk) {
    // avrdude ends its lines with CR or LF; a line shows once it ended.
    m_toolLine += QString::fromLocal8Bit(chunk);
    for (;;) {
        const qsizetype end = m_toolLine.indexOf(QRegularExpression(QStringLiteral("[\r\n]")));
        if (end < 0) break;
        const QString line = m_toolLine.left(end);
        m_toolLine.remove(0, end + 1);
        if (!line.trimmed().isEmpty()) logLine(QStringLiteral("avrdude: ") + line);
    }
}

void StationSlot::boardRecorded(const QJsonObject& record, const QString& logError) {
    // m_recordOfJob is cleared by start() and decides this job's verdict, while m_lastRecord keeps
    // the latest record across jobs. logProblem is emitted on every call, even when logError is
    // empty.
    m_recordOfJob = m_lastRecord = record;
    emit logProblem(logError);
}

void StationSlot::recordsPending(const QStringList& ids, const QString& logError) {
    (void)ids;
    emit logProblem(logError);
}

}  // namespace vorn::finalize
