#include "main_window.h"

#include "link/ui/console_tools.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpressionValidator>
#include <QStandardPaths>
#include <QStyle>
#include <QTimer>

#include "about_box.h"
#include "avrdude_commands.h"
#include "link/ui/deviceselect.h"
#include "link/ui/guard.h"
#include "link/host.h"
#include "link/ui/qt_prompter.h"
#include "link/vorn_com.h"
#include "readout_rules.h"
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

TForm1::TForm1(const FinalizeSettings& settings, std::unique_ptr<ui::Prompter> prompter,
               QWidget* parent)
    : QMainWindow(parent), ui(std::make_unique<Ui::TForm1>()), m_settings(settings) {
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
    connectJob(ui->BtnFPGAprog, &QPushButton::clicked, &TForm1::BtnFPGAprogClick);
    connectJob(ui->ButtonUpStream, &QPushButton::clicked, &TForm1::ButtonUpStreamClick);
    connectJob(ui->BtnAVRonly, &QPushButton::clicked, &TForm1::BtnAVRonlyClick);
    connectJob(ui->ProdProg, &QPushButton::clicked, &TForm1::ProdProgClick);
    connectJob(ui->BtnFinalize, &QPushButton::clicked, &TForm1::BtnFinalizeClick);
    connectJob(ui->UpdateAVR1, &QAction::triggered, &TForm1::UpdateAVRClick);
    connect(ui->ProductionMode1, &QAction::toggled, this, &TForm1::ProductionMode1Toggled);
    on(ui->BtnCancel, &QPushButton::clicked, &TForm1::BtnCancelClick);
    on(ui->HelpAbout1, &QAction::triggered, &TForm1::HelpAbout1Execute);
    on(ui->FileExit1, &QAction::triggered, &TForm1::FileExit1Execute);
    on(ui->RestFileInfoBtn, &QAction::triggered, &TForm1::RestFileInfoBtnClick);
    on(m_timer1, &QTimer::timeout, &TForm1::Timer1Timer);
}

void TForm1::runJob(void (TForm1::*slot)()) {
    if (m_jobRunning) {
        logLine(QStringLiteral("##### Warning: Another process is running; wait for it to end "
                               "or press Cancel"));
        return;
    }
    m_jobRunning = true;
    ui::runGuarded(*m_prompter, [&] {
        struct Done {
            bool& running;
            ~Done() { running = false; }
        } done{m_jobRunning};
        (this->*slot)();
    });
}

void TForm1::FormCreate() {
    programFolder = withSeparator(m_settings.programFolder.isEmpty()
                                      ? QCoreApplication::applicationDirPath()
                                      : m_settings.programFolder);
    OpenDialog1.InitialDir = programFolder;
    loadTodaysBoards();
    resetBoardState();
    cancelRequested = 0;
    clearConsole();
    logLine(QStringLiteral("Welcome to Vorn Remote!"));
    markBusy();
    ui->BtnRefresh->setEnabled(false);
    m_jobs.fpgaShown = fpgaVersionText;
    m_jobs.scanCoreShown = ui->ComboBoxScanDetected->currentIndex();
    m_jobs.firmwareShown = formatVersion(firmwareVersion);
    showFpgaVersion(m_jobs.fpgaShown);
    showFirmwareVersion(m_jobs.firmwareShown);
    ui->EditFTDIdevice->setText(QString::number(ftdiDeviceIndex));
    ui->EditFTDIcom->setText(QString::number(ftdiComPort));
    // avrdude may come with the production files or from the system.
    if (avrdudePath().isEmpty()) logMissingFile(QLatin1String(avrdudeProgramName));
    m_timer1->start();
}

void TForm1::FormDestroy() {
    if (m_destroyed) return;
    m_destroyed = true;
    requestCancel();
    if (m_timer1) m_timer1->stop();
    // Closes the device when it is open, then frees the chip and the list.
    vorn::releaseLink();
}

void TForm1::closeEvent(QCloseEvent* event) {
    // A job that is waiting sees the flag and stops; the window closes.
    requestCancel();
    QMainWindow::closeEvent(event);
}

void TForm1::BtnCancelClick() {
    requestCancel();
    logCancelled();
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
    vorn::host().processMessages();
}

void TForm1::Timer1Timer() {
    // An adapter pulled while nothing runs is noticed here; a job notices it
    // in its own reads.
    if (!m_jobRunning && vorn::linkDeviceGone()) linkGone();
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
    requestCancel();
    close();
}

void TForm1::RestFileInfoBtnClick() {
    resetBoardState();
    logLine(QStringLiteral("Reset import file info..."));
}

}  // namespace vorn::finalize
