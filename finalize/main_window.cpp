#include "finalize/main_window.h"

#include "link/ui/console_tools.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpressionValidator>
#include <QStandardPaths>
#include <QStyle>
#include <QTimer>
#include <utility>

#include "finalize/about_box.h"
#include "finalize/avrdude_commands.h"
#include "finalize/production_folder.h"
#include "link/ui/deviceselect.h"
#include "link/ui/guard.h"
#include "link/ui/job_thread.h"
#include "link/host.h"
#include "link/ui/qt_prompter.h"
#include "link/vorn_com.h"
#include "finalize/readout_rules.h"
#include "ui_main_window.h"

namespace vorn::finalize {

namespace {
constexpr int clientWidth = 859;
constexpr int clientHeight = 679;
constexpr int statusBarHeight = 22;
constexpr int boardsWidth = 400;

QString withSeparator(QString folder) {
    if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    return folder;
}
}  // namespace

TForm1::TForm1(Link& link, const FinalizeSettings& settings, std::unique_ptr<ui::Prompter> prompter,
               QWidget* parent)
    : QMainWindow(parent), m_link(link), ui(std::make_unique<Ui::TForm1>()), m_settings(settings) {
    ui->setupUi(this);
    if (!prompter) {
        auto qt = std::make_unique<ui::QtPrompter>(this);
        qt->setDefaultTitle(windowTitle());
        prompter = std::move(qt);
    }
    m_prompter = std::move(prompter);
    setupControls();
    setupConsoleComforts();
    setupBoardsList();
    m_jobs.keepProductionLog = true;
    m_jobThread = std::make_unique<ui::JobThread>();
    connect(m_jobThread.get(), &ui::JobThread::finished, this, &TForm1::jobEnded);
    m_timer1 = new QTimer(this);
    m_timer1->setObjectName(QStringLiteral("Timer1"));
    m_timer1->setInterval(10);
    connectHandlers();

    // The forms in their order: this window, the device dialog, the About box.
    FormCreate();
    m_deviceselectbox = std::make_unique<ui::Tdeviceselectbox>(this);
    m_aboutBox = std::make_unique<TAboutBox>(this);
}

TForm1::~TForm1() { FormDestroy(); }

void TForm1::setupControls() {
    // The client area below the menu: controls at their places, the status bar
    // along the bottom edge.
    ui->StatusBar->setFixedHeight(statusBarHeight);
    // The Boards list stands beside the controls' area, which keeps its size.
    ui->BoardsDock->setFixedWidth(boardsWidth);
    resize(clientWidth + boardsWidth + style()->pixelMetric(QStyle::PM_DockWidgetSeparatorExtent),
           clientHeight + ui->MainMenu->sizeHint().height());

    QFont console;
    console.setFamilies({QStringLiteral("Lucida Console"), QStringLiteral("DejaVu Sans Mono"),
                         QStringLiteral("Monospace")});
    console.setStyleHint(QFont::TypeWriter);
    console.setPixelSize(12);
    ui->Memo1->setFont(console);

    // Labels size themselves to their text.
    for (QLabel* label : ui->centralwidget->findChildren<QLabel*>()) label->adjustSize();

    ui->EditCoreNumber->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9]*")), ui->EditCoreNumber));

    OpenDialog1.Filter = QStringLiteral(
        "FPGA Sound Engine BIT|fpga*.bit|Firmware HEX|vorn*.hex|Import CSV|vorn*.csv|"
        "ScanCore DAT|*.dat|Reverb BIN|dsp*.bin|FIR Horn Filter DAT|fir*.dat|"
        "TaperLevels DAT|taper*.dat");
}

void TForm1::connectHandlers() {
    auto on = [this](auto* sender, auto signal, void (TForm1::*slot)()) {
        ui::connectGuarded(sender, signal, this, slot, &TForm1::prompter);
    };
    connectJob(ui->BtnRescan, &QPushButton::clicked, &TForm1::BtnRescanClick);
    connectJob(ui->BtnClose, &QPushButton::clicked, &TForm1::BtnCloseClick);
    connectJob(ui->BtnRefresh, &QPushButton::clicked, &TForm1::BtnRefreshClick);
    // A choice of the operator's only: setting the item from the program
    // sends nothing.
    connectJob(ui->ComboBox1, &QComboBox::activated, &TForm1::ComboBox1Change);
    m_testPortShown = ui->ComboBox1->currentIndex();
    connectJob(ui->BtnFPGAprog, &QPushButton::clicked, &TForm1::BtnFPGAprogClick);
    connectJob(ui->ButtonUpStream, &QPushButton::clicked, &TForm1::ButtonUpStreamClick);
    connectJob(ui->BtnAVRonly, &QPushButton::clicked, &TForm1::BtnAVRonlyClick);
    connectJob(ui->ProdProg, &QPushButton::clicked, &TForm1::ProdProgClick);
    connectJob(ui->BtnFinalize, &QPushButton::clicked, &TForm1::BtnFinalizeClick);
    connectJob(ui->UpdateAVR1, &QAction::triggered, &TForm1::UpdateAVRClick);
    connectJob(ui->ProductionFolder1, &QAction::triggered, &TForm1::ProductionFolder1Execute);
    on(ui->SaveConsoleHistory1, &QAction::triggered, &TForm1::SaveConsoleHistory1Execute);
    connect(ui->ProductionMode1, &QAction::toggled, this, &TForm1::ProductionMode1Toggled);
    on(ui->BtnCancel, &QPushButton::clicked, &TForm1::BtnCancelClick);
    on(ui->HelpAbout1, &QAction::triggered, &TForm1::HelpAbout1Execute);
    on(ui->FileExit1, &QAction::triggered, &TForm1::FileExit1Execute);
    // It resets what a job reads: not while one runs.
    connectJob(ui->RestFileInfoBtn, &QAction::triggered, &TForm1::RestFileInfoBtnClick);
    on(m_timer1, &QTimer::timeout, &TForm1::Timer1Timer);
}

void TForm1::runJob(void (TForm1::*slot)()) {
    if (m_jobRunning) {
        if (slot == &TForm1::BtnCloseClick) {
            // Close stops the job as Cancel would, at its next step, and
            // closes once it has.
            m_closeAfterJob = true;
            m_jobs.stopJob(JobStop::Closing);
            m_jobs.logCancelled();
            return;
        }
        // The selector shows what was sent last, not a choice that was not.
        if (slot == &TForm1::ComboBox1Change) ui->ComboBox1->setCurrentIndex(m_testPortShown);
        logLine(QStringLiteral("##### Warning: Another process is running; wait for it to end "
                               "or press Cancel"));
        return;
    }
    ui::runGuarded(*m_prompter, [&] { (this->*slot)(); });
}

void TForm1::startJob(std::function<void()> body) {
    // Here, before the worker runs: a Close clicked before the job reaches
    // its first step stops it all the same.
    m_jobs.clearStop();
    m_jobRunning = true;
    m_jobThread->start([this, body = std::move(body)] {
        std::exception_ptr caught;
        try {
            body();
        } catch (...) {
            caught = std::current_exception();
        }
        if (!caught) return;
        // An error that ends a job ends in a box, as one of a handler does.
        const QString text = ui::errorText(caught);
        ui::onWindowThread(this, [&] { m_prompter->message(text, ui::Prompter::Icon::Error); });
    });
}

void TForm1::jobEnded() {
    m_jobRunning = false;
    if (std::exchange(m_closeAfterJob, false) && m_link.connected) {
        startJob([this] { m_jobs.closeLink(); });
        return;
    }
    if (std::exchange(m_quitAfterJob, false)) close();
}

void TForm1::FormCreate() {
    // Never the program's own folder: installed, that is a system folder.
    QString& programFolder = m_jobs.programFolder;
    programFolder = withSeparator(productionFolder(m_settings.programFolder));
    OpenDialog1.InitialDir = programFolder;
    deliverPendingRecords();
    resetBoardState();
    m_jobs.cancelRequested = 0;
    clearConsole();
    logLine(QStringLiteral("Welcome to Vorn Remote!"));
    markBusy();
    ui->BtnRefresh->setEnabled(false);
    m_jobs.fpgaShown = m_jobs.fpgaVersionText;
    m_jobs.scanCoreShown = ui->ComboBoxScanDetected->currentIndex();
    m_jobs.firmwareShown = formatVersion(m_jobs.firmwareVersion);
    showFpgaVersion(m_jobs.fpgaShown);
    showFirmwareVersion(m_jobs.firmwareShown);
    ui->EditFTDIdevice->setText(QString::number(m_jobs.ftdiDeviceIndex));
    ui->EditFTDIcom->setText(QString::number(m_jobs.ftdiComPort));
    // avrdude may come with the production files or from the system.
    if (m_jobs.avrdudePath().isEmpty()) {
        m_jobs.logMissingFile(QLatin1String(avrdudeProgramName));
        m_jobs.logLookedFor(QLatin1String(avrdudeProgramName),
                            programFolder + QStringLiteral(" and on PATH"));
    }
    m_timer1->start();
}

void TForm1::FormDestroy() {
    if (m_destroyed) return;
    m_destroyed = true;
    m_jobs.requestCancel();
    // A job still running stops at its next step; its last messages are
    // taken before the link and the widgets go.
    if (m_jobThread && m_jobThread->running()) {
        m_closeAfterJob = m_quitAfterJob = false;
        m_jobs.stopJob(JobStop::Closing);
        m_jobThread->waitForEnd();
    }
    if (m_timer1) m_timer1->stop();
    // Closes the device when it is open, then frees the chip and the list.
    m_link.release();
}

void TForm1::closeEvent(QCloseEvent* event) {
    if (m_jobRunning) {
        // The window closes once the job has stopped. Closing never stops
        // avrdude while it writes (Cancel does).
        const QString question =
            m_toolWriting
                ? QStringLiteral("avrdude is writing the board's controller. Stopping it now "
                                 "would leave the board unusable.\n\nQuit once avrdude has "
                                 "finished?")
                : QStringLiteral("A process is running on the board.\n\nStop it and quit?");
        const ui::Prompter::Answer a = m_prompter->ask(question, ui::Prompter::Answer::Yes,
                                                       ui::Prompter::Answer::No,
                                                       ui::Prompter::Icon::Question);
        event->ignore();
        if (a != ui::Prompter::Answer::Yes) return;
        m_quitAfterJob = true;
        m_jobs.stopJob(JobStop::Closing);
        m_jobs.logCancelled();
        return;
    }
    m_jobs.requestCancel();
    QMainWindow::closeEvent(event);
}

void TForm1::BtnCancelClick() {
    m_jobs.requestCancel();
    m_jobs.logCancelled();
}

void TForm1::setBusyLamp(bool on) {
    if (on == m_lampOn && ui->LEDbusy->autoFillBackground()) return;
    m_lampOn = on;
    QPalette pal = ui->LEDbusy->palette();
    pal.setColor(QPalette::Window, on ? QColor(0xFF, 0x10, 0x00) : QColor(0x20, 0x00, 0x00));
    ui->LEDbusy->setPalette(pal);
    ui->LEDbusy->setAutoFillBackground(true);
}

void TForm1::markBusy() {
    setBusyLamp(true);
    busyCountdown = 50;
}

void TForm1::Timer1Timer() {
    // An adapter pulled while nothing runs is noticed here, and the link
    // closed by a job of its own; a job notices it in its own reads.
    if (!m_jobRunning && m_link.gone()) startJob([this] { m_face.linkGone(); });
    if (busyCountdown != 0)
        --busyCountdown;
    else
        setBusyLamp(false);
}

void TForm1::showLinkOpen() {
    ui->BtnRefresh->setEnabled(true);
    ui->BtnFPGAprog->setEnabled(true);
    ui->BtnFinalize->setEnabled(true);
    ui->BtnClose->setVisible(true);
    ui->BtnRescan->setVisible(false);
}

void TForm1::showLinkClosed() {
    ui->BtnRefresh->setEnabled(false);
    ui->BtnFPGAprog->setEnabled(false);
    ui->BtnFinalize->setEnabled(false);
    ui->BtnClose->setVisible(false);
    ui->BtnRescan->setVisible(true);
}

void TForm1::resetBoardState() {
    m_jobs.resetBoardState();
    move(50, 100);
    ui->EditDiamex->setText(QStringLiteral("0"));
    ui->dd_FirmwareType->setCurrentIndex(1);
    ui->EditFTDIdevice->setText(QStringLiteral("-1"));
    ui->EditFTDIcom->setText(QStringLiteral("0"));
}

void TForm1::HelpAbout1Execute() {
    m_aboutBox->Version->setText(QStringLiteral("Version 4.10"));
    m_prompter->execDialog(*m_aboutBox);
}

void TForm1::FileExit1Execute() {
    // While avrdude writes, quitting asks first and waits for it; only
    // Cancel stops it.
    if (!m_toolWriting) m_jobs.requestCancel();
    close();
}

void TForm1::ProductionFolder1Execute() {
    QString& programFolder = m_jobs.programFolder;
    const std::optional<QString> chosen =
        m_prompter->chooseFolder(QStringLiteral("Production folder"), programFolder);
    if (!chosen) return;
    if (!QFileInfo(*chosen).isDir()) {
        logLine(QStringLiteral("##### Error: ") + QDir::toNativeSeparators(*chosen) +
                QStringLiteral(" is not a folder; the production folder stays ") +
                QDir::toNativeSeparators(programFolder));
        return;
    }
    rememberProductionFolder(*chosen);
    programFolder = withSeparator(QDir(*chosen).absolutePath());
    OpenDialog1.InitialDir = programFolder;
    logLine(QStringLiteral("### Production folder: ") + QDir::toNativeSeparators(programFolder));
    if (m_jobs.avrdudePath().isEmpty()) {
        m_jobs.logMissingFile(QLatin1String(avrdudeProgramName));
        m_jobs.logLookedFor(QLatin1String(avrdudeProgramName),
                            programFolder + QStringLiteral(" and on PATH"));
    }
}

void TForm1::RestFileInfoBtnClick() {
    resetBoardState();
    logLine(QStringLiteral("Reset import file info..."));
}

}  // namespace vorn::finalize
