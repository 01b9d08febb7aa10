/*
 * Runs the station's main window: one StationSlot for each distinct adapter serial its lister Link
 * finds, and a chosen job on every ready slot at once. A 100 ms timer ticks each slot and rescans
 * the adapters every tenth tick. A rescan adds slots up to maxSlots, greys out pulled adapters and
 * brings returned ones back. Each job button goes through runOnTicked, which checks readiness and
 * port clashes, asks once for any file the job needs, then starts each chosen slot. Closing while
 * jobs run only stops them; slotEnded closes the window once the last job has ended.
 */
#include "finalize/station_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QGridLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSet>
#include <QTimer>

#include "finalize/production_folder.h"
#include "finalize/station_questions.h"
#include "link/ui/guard.h"
#include "link/ui/job_thread.h"
#include "link/ui/qt_prompter.h"
#include "ui_station_window.h"

namespace vorn::finalize {

namespace {
QString latin1(const std::string& s) {
    return QString::fromLatin1(s.data(), qsizetype(s.size()));
}
// With rescanEveryTicks at 10, the adapters are rescanned every 100 × 10 = 1000 ms.
constexpr int timerMs = 100;
constexpr int rescanEveryTicks = 10;
// Filter index handed to openFile for the DAT dialog, whose filter string has a single entry.
constexpr int datFilterIndex = 1;
}  // namespace

StationWindow::StationWindow(std::shared_ptr<Driver> driver, const StationSettings& settings,
                             std::unique_ptr<ui::Prompter> prompter, QWidget* parent)
    : QMainWindow(parent),
      ui(std::make_unique<Ui::StationForm>()),
      m_driver(driver),
      m_settings(settings),
      m_lister(driver) {
    ui->setupUi(this);
    // Built after setupUi so that windowTitle() is already the form's title and the default dialog
    // title matches the window.
    if (!prompter) {
        auto qt = std::make_unique<ui::QtPrompter>(this);
        qt->setDefaultTitle(windowTitle());
        prompter = std::move(qt);
    }
    m_prompter = std::move(prompter);
    // Needs m_prompter already set, since it keeps a reference to the prompter.
    m_questions = std::make_unique<StationQuestions>(*m_prompter, this);
    m_programFolder = productionFolder(settings.programFolder);
    // Slots expect the folder with a trailing separator (SlotSetup::programFolder), so one is
    // added only when missing.
    if (!m_programFolder.endsWith(QLatin1Char('/'))) m_programFolder += QLatin1Char('/');
    m_lister.setComPortPattern(settings.comPattern);
    // Accepts digits only, and also the empty text, so the core number a slot gets is digits or
    // "".
    ui->EditCoreNumber->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9]*")), ui->EditCoreNumber));
    QFont mono;
    mono.setFamilies({QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Monospace")});
    mono.setStyleHint(QFont::TypeWriter);
    mono.setPixelSize(12);
    ui->CombinedLog->setFont(mono);
    // Lines past 100000 are dropped from the top, which keeps a long session's combined log
    // bounded.
    ui->CombinedLog->setMaximumBlockCount(100000);

    // job is captured by value, so each button keeps its own job; runOnTicked runs inside
    // runGuarded with the window's prompter.
    auto on = [this](QPushButton* b, StationJob job) {
        connect(b, &QPushButton::clicked, this,
                [this, job] { ui::runGuarded(*m_prompter, [&] { runOnTicked(job); }); });
    };
    on(ui->BtnRefresh, StationJob::Readout);
    on(ui->BtnFPGAprog, StationJob::FpgaUpdate);
    on(ui->ButtonUpStream, StationJob::Upload);
    on(ui->BtnFinalize, StationJob::Finalize);
    on(ui->ProdProg, StationJob::ProductionRun);
    on(ui->UpdateAVR, StationJob::AvrUpdate);
    connect(ui->BtnCancelAll, &QPushButton::clicked, this, &StationWindow::cancelAll);
    // Only present slots are ticked; a pulled slot keeps whatever tick state it had.
    connect(ui->BtnTickAll, &QPushButton::clicked, this, [this] {
        for (auto& s : m_slots)
            if (s->present()) s->tick().setChecked(true);
    });

    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("StationTimer"));
    m_timer->setInterval(timerMs);
    // Every tick runs each slot's tickTimer first; the counter then triggers a rescan on the tenth
    // tick and restarts from 0.
    connect(m_timer, &QTimer::timeout, this, [this] {
        for (auto& s : m_slots) s->tickTimer();
        if (++m_rescanTicks >= rescanEveryTicks) {
            m_rescanTicks = 0;
            rescan();
        }
    });
    // The first scan runs before the timer starts, so the slots already exist when the window
    // first shows.
    rescan();
    m_timer->start();
}

// Order matters: jobs are told to stop and waiting questions are dropped before waiting for each
// slot's worker. Only then are the slots destroyed, and the lister is released last.
StationWindow::~StationWindow() {
    stopAll();
    m_questions->dropWaiting();
    for (auto& s : m_slots) s->waitForEnd();
    m_slots.clear();
    m_lister.release();
}

StationSlot* StationWindow::slotOf(const QString& serial) {
    for (auto& s : m_slots)
        if (s->serial() == serial) return s.get();
    return nullptr;
}

bool StationWindow::anyRunning() const {
    for (const auto& s : m_slots)
        if (s->running()) return true;
    return false;
}

void StationWindow::rescan() {
    std::string message;
    m_lister.createDeviceList(message);
    // Nothing is listed without a link chip, and the count is capped at deviceTableSize so that
    // row never indexes past the table.
    const uint32_t listed =
        m_lister.linkChip ? std::min<uint32_t>(m_lister.deviceCount, vorn::deviceTableSize) : 0;
    QSet<QString> seen;
    for (uint32_t row = 0; row < listed; ++row) {
        const QString serial = latin1(m_lister.deviceTable[row].serial);
        // A second adapter with the same serial is skipped. The warning is given once per serial
        // for the window's lifetime, because m_twinsSaid is never cleared here.
        if (seen.contains(serial)) {
            // A slot finds its adapter by serial text: of two with one
            // text, it could open either.
            if (!m_twinsSaid.contains(serial)) {
                m_twinsSaid << serial;
                ui->CombinedLog->appendPlainText(
                    QStringLiteral("##### Warning: two adapters have the serial text ") + serial +
                    QStringLiteral("; the station uses one of them only. Give them serial texts of "
                                   "their own to use both."));
            }
            continue;
        }
        seen.insert(serial);
        // A known serial brings its greyed-out slot back. A new serial gets a slot only while
        // fewer than maxSlots (8) exist; a ninth adapter stays unslotted and is checked again at
        // each rescan.
        if (StationSlot* s = slotOf(serial)) {
            if (!s->present()) s->setPresent(true);
        } else if (slotCount() < maxSlots) {
            addSlot(serial, latin1(m_lister.deviceTable[row].description));
        }
    }
    // Slots whose serial was not listed this time go absent. Only a present slot is changed, so
    // setPresent is not called again every second for an already pulled adapter.
    for (auto& s : m_slots)
        if (s->present() && !seen.contains(s->serial())) s->setPresent(false);
    // Counts distinct serials, so twins count once and adapters beyond the slot limit still count;
    // e.g. "1 adapter plugged in", "3 adapters plugged in".
    ui->StatusBar->showMessage(
        QString::number(seen.size()) +
        (seen.size() == 1 ? QStringLiteral(" adapter") : QStringLiteral(" adapters")) +
        QStringLiteral(" plugged in"));
}

void StationWindow::addSlot(const QString& serial, const QString& description) {
    SlotSetup setup;
    // Numbers count from 1 in the order the adapters were found. In this file slots are only
    // removed in the destructor, so a slot's number and grid row stay fixed.
    setup.number = slotCount() + 1;
    setup.serial = serial;
    setup.description = description;
    setup.driver = m_driver;
    setup.comPattern = m_settings.comPattern;
    setup.framing = m_settings.framing;
    setup.programFolder = m_programFolder;
    setup.traceFile = m_settings.traceFile;
    auto slot = std::make_unique<StationSlot>(setup, *m_questions, this);
    StationSlot* s = slot.get();
    s->addRowTo(*ui->SlotGrid, setup.number);
    ui->Consoles->addTab(&s->console(), s->name());
    connect(s, &StationSlot::lineLogged, this,
            [this, s](const QString& text) { logCombined(*s, text); });
    connect(s, &StationSlot::jobEnded, this, &StationWindow::slotEnded);
    // An empty error means the record went into the production log, so only a real problem reaches
    // the status bar.
    connect(s, &StationSlot::logProblem, this, [this](const QString& error) {
        if (!error.isEmpty())
            ui->StatusBar->showMessage(QStringLiteral("Production log: ") + error);
    });
    m_slots.push_back(std::move(slot));
}

void StationWindow::logCombined(const StationSlot& slot, const QString& text) {
    // Each line reads as "HH:mm:ss.zzz [serial] text", so the combined log tells the boards apart.
    ui->CombinedLog->appendPlainText(QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz")) +
                                     QStringLiteral(" [") + slot.serial() + QStringLiteral("] ") +
                                     text);
}

bool StationWindow::runOnTicked(StationJob job) {
    std::vector<StationSlot*> chosen;
    for (auto& s : m_slots)
        if (s->ready()) chosen.push_back(s.get());
    if (chosen.empty()) {
        m_prompter->message(QStringLiteral("No board to run ") + stationJobName(job) +
                                QStringLiteral(" on: tick the slots of the boards (plugged in, "
                                               "no job running) first."),
                            ui::Prompter::Icon::Information);
        return false;
    }
    // The ports of the boards about to start and of those still running.
    std::vector<SlotPortUse> uses;
    // Clashes are checked over the slots about to start plus those still running, so a new job
    // cannot take a port a running job holds. Which ports count depends on the job, hence the
    // production-run and AVR-update flags.
    for (auto& s : m_slots)
        if (s->running() || std::find(chosen.begin(), chosen.end(), s.get()) != chosen.end())
            uses.push_back({s->name(), s->ports()});
    const QString conflicts =
        portConflicts(uses, m_settings.comPattern, job == StationJob::ProductionRun,
                      job == StationJob::AvrUpdate);
    if (!conflicts.isEmpty()) {
        m_prompter->message(QStringLiteral("No board was started: each board needs ports of its "
                                           "own.\n\n") +
                                conflicts,
                            ui::Prompter::Icon::Warning);
        return false;
    }
    // Files are asked for once and shared by every chosen slot. Cancelling a dialog returns false
    // before any slot has started.
    StationJobArgs args;
    if (job == StationJob::Upload) {
        const std::optional<QString> path =
            m_prompter->openFile(QStringLiteral("Open DAT File:"), m_programFolder,
                                 QStringLiteral("ScanCore DAT|*.dat"), datFilterIndex);
        if (!path) return false;
        args.corePath = *path;
        args.coreNumber = ui->EditCoreNumber->text();
    }
    if (job == StationJob::ProductionRun) args.flashFile = ui->dd_FirmwareType->currentText();
    if (job == StationJob::AvrUpdate) {
        const std::optional<QString> path = m_prompter->openFile(
            QStringLiteral("Open Vorn controller firmware (HEX):"), m_programFolder,
            QStringLiteral("Firmware HEX|vorn*.hex|All files|*"), 1);
        if (!path) return false;
        args.firmwarePath = *path;
    }
    // Each slot's ports are remembered under its serial just before the slot starts.
    for (StationSlot* s : chosen) {
        rememberPorts(s->serial(), s->ports());
        s->start(job, args);
    }
    return true;
}

void StationWindow::cancelAll() {
    for (auto& s : m_slots) s->cancel();
}

void StationWindow::stopAll() {
    for (auto& s : m_slots) s->stopForClose();
}

// Connected to every slot's jobEnded: after a confirmed close, the window closes when the last
// running job reports its end.
void StationWindow::slotEnded() {
    if (m_closeAfterJobs && !anyRunning()) close();
}

// While jobs run, the event is always ignored. "Yes" stops every slot and arms m_closeAfterJobs so
// slotEnded closes the window later; "No" leaves everything running. A close with nothing running
// clears the flag and proceeds.
void StationWindow::closeEvent(QCloseEvent* event) {
    if (anyRunning()) {
        const ui::Prompter::Answer a = m_prompter->ask(
            QStringLiteral("Jobs are running on the station's boards.\n\nStop them and close?"),
            ui::Prompter::Answer::Yes, ui::Prompter::Answer::No, ui::Prompter::Icon::Question);
        event->ignore();
        if (a != ui::Prompter::Answer::Yes) return;
        m_closeAfterJobs = true;
        stopAll();
        return;
    }
    m_closeAfterJobs = false;
    QMainWindow::closeEvent(event);
}

}  // namespace vorn::finalize
