// TForm1: creation, destruction, the console and the lamp.

#include <QCoreApplication>
#include <QGridLayout>
#include <QRegularExpressionValidator>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QTimer>

#include "link/ui/deviceselect.h"
#include "link/ui/guard.h"
#include "link/ui/qt_prompter.h"
#include "remote/grid_editing.h"
#include "remote/param_grid_model.h"
#include "remote/tform1.h"

#include "link/ui/console_tools.h"
#include "ui_vorn_organ_remote_main.h"

namespace vorn::remote {

namespace {
const QColor lampOn(0, 255, 0);
const QColor lampOff(0, 64, 0);
const QColor lampOffText(112, 136, 112);
const char* const windowCaption = "Vorn Parameter Tester";
}  // namespace

TForm1::TForm1(vorn::Link& link, const Options& options, QWidget* parent)
    : QMainWindow(parent), m_link(link), ui(std::make_unique<Ui::TForm1>()) {
    ui->setupUi(this);
    m_programFolder = options.programFolder.isEmpty() ? QCoreApplication::applicationDirPath()
                                                      : options.programFolder;
    m_preferredSerial = options.preferredSerial;
    m_ownPrompter = std::make_unique<vorn::ui::QtPrompter>(this);
    m_ownPrompter->setDefaultTitle(QString::fromLatin1(windowCaption));
    m_prompter = options.prompter ? options.prompter : m_ownPrompter.get();

    QFont arial(QStringLiteral("Arial"));
    arial.setPixelSize(12);
    setFont(arial);
    QFont big = ui->LabelParamSent->font();
    big.setPixelSize(20);
    big.setBold(true);
    ui->LabelParamSent->setFont(big);
    setMinimumSize(460, 565);
    resize(1397, 760);
    arrangeTopBar();
    // The table keeps its width and the panel page takes what is left, with
    // scroll bars when that is less than it needs; the console below it grows.
    ui->MainSplitter->setStretchFactor(0, 1);
    ui->MainSplitter->setStretchFactor(1, 0);
    ui->MainSplitter->setSizes({1397 - ui->TableArea->minimumWidth(), ui->TableArea->minimumWidth()});
    ui->LeftSplitter->setStretchFactor(0, 0);
    ui->LeftSplitter->setStretchFactor(2, 1);
    ui->LeftSplitter->setSizes({ui->PanelArea->minimumHeight(), ui->PanelButtons->minimumHeight(), 150});
    ui->TableArea->installEventFilter(this);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(25);
    ui->EditCoreNumber->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this));
    ui->StatusBar->showMessage(QStringLiteral("Establish USB connection to Vorn board"));

    m_panel = buildPanelPage(ui->PanelPage);
    setupGrid();
    setupEditors();
    connectHandlers();
    setupConsoleComforts();
    setupSyncLegend();
    setupUndo();
    setupFind();
    // An error in the start-up steps (a damaged default table) is shown and
    // the window still opens.
    vorn::ui::runGuarded(prompter(), [this] { FormCreate(); });
    m_undo->clear();  // the table the window starts with is no step to undo
    m_deviceBox = std::make_unique<vorn::ui::Tdeviceselectbox>(this);
}

TForm1::~TForm1() {
    // A job still running ends at its next pass; its last reports are taken.
    m_core.requestStop();
    m_core.requestClose();
    m_work.close();
    if (!m_destroyed) FormDestroy();
    // The widgets go after this window's own part: an editor still open over
    // the grid is closed then, and must not call back into what is gone.
    if (m_gridDelegate) m_gridDelegate->forgetCallbacks();
    if (m_gridSelection) m_gridSelection->aboutToMove = nullptr;
}

void TForm1::setPrompter(vorn::ui::Prompter* p) {
    m_prompter = p ? p : m_ownPrompter.get();
    if (m_comforts) m_comforts->setPrompter(m_prompter);
}

void TForm1::connectHandlers() {
    using vorn::ui::connectGuarded;
    auto click = [this](QAbstractButton* b, void (TForm1::*slot)()) {
        connectGuarded(b, &QAbstractButton::clicked, this, slot, &TForm1::prompter);
    };
    click(ui->ConnectBtn, &TForm1::BtnConnectClick);
    click(ui->CloseBtn, &TForm1::CloseBtnClick);
    click(ui->ButtonLoad, &TForm1::ButtonLoadClick);
    click(ui->ButtonSave, &TForm1::ButtonSaveClick);
    click(ui->BtnResetForm, &TForm1::BtnResetFormClick);
    // Stop (and Esc) is a request the running transfer sees at its next row.
    onClick(ui->BtnStop, [this] { m_core.requestStop(); });
    connectLinkActions();
    connectTableActions();
    connectPanelActions();
    connectPanel();
    connectGuarded(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer, &TForm1::prompter);
}

void TForm1::FormCreate() {
    ui->Memo1->clear();
    logLine(QStringLiteral("### Welcome to Vorn.5 Organ Tester!"));
    logLine(QStringLiteral("### Parameter tester for the Vorn.5 drawbar-organ sound module, on the shared Vorn link library."));
    logLine(QStringLiteral("### Questions and fault reports go to your Vorn service contact."));
    logLine(QString());
    selectedDevice = -1;
    m_core.aborted = false;
    CloseBtnClick();
    m_core.clearTally();
    panelStartup();
    tableStartup();
}

void TForm1::FormDestroy() {
    m_destroyed = true;
    Timer1->stop();
    m_core.requestStop();
    m_core.requestClose();
    m_work.close();
    m_core.releaseLink();
}

void TForm1::logLine(const QString& line) {
    ui->Memo1->appendPlainText(m_comforts ? m_comforts->stamp() + line : line);
}

void TForm1::logLine(const std::string& latin1) {
    // A board line keeps its carriage return; the console shows the text.
    size_t n = latin1.size();
    while (n > 0 && (latin1[n - 1] == '\r' || latin1[n - 1] == '\n')) --n;
    logLine(QString::fromLatin1(latin1.data(), qsizetype(n)));
}

void TForm1::setConnectedLamp(bool on) {
    QPalette p = ui->LEDbusy->palette();
    p.setColor(QPalette::Window, on ? lampOn : lampOff);
    // Dark, the lamp keeps its caption but greys it out, so "Connected"
    // does not read as a state at a glance; its hint says what it means.
    p.setColor(QPalette::WindowText, on ? Qt::black : lampOffText);
    ui->LEDbusy->setPalette(p);
    QFont f = ui->LEDbusy->font();
    f.setStrikeOut(!on);
    ui->LEDbusy->setFont(f);
    const QString hint = on ? QStringLiteral("Hilighted on data transfer")
                            : QStringLiteral("Not connected (Hilighted on data transfer)");
    ui->LEDbusy->setToolTip(hint);
    ui->LEDbusy->setStatusTip(hint);
}

void TForm1::showEvent(QShowEvent* e) {
    QMainWindow::showEvent(e);
    if (m_fitted) return;
    m_fitted = true;
    // Never more than the screen offers: at 200 % a 1920 by 1080 screen has
    // 960 by 540 to lay out, less than the described size and even less than
    // the described minimum height.
    const QScreen* s = screen();
    if (!s) return;
    const QRect avail = s->availableGeometry();
    const QSize room = avail.size() - (frameGeometry().size() - geometry().size()).expandedTo(QSize(8, 32));
    setMinimumSize(minimumSize().boundedTo(room));
    if (width() <= room.width() && height() <= room.height()) return;
    resize(size().boundedTo(room));
    move(avail.topLeft());
}

void TForm1::resizeEvent(QResizeEvent* e) {
    QMainWindow::resizeEvent(e);
    arrangeTopBar();
    layoutTableArea();
}

void TForm1::arrangeTopBar() {
    // The top bar stays above the panel page, in sight at every size: in one
    // row where the window is wide enough, else in two (at 200 % a 1920 by
    // 1080 screen leaves 960 pixels, a narrowed window less).
    auto* grid = static_cast<QGridLayout*>(ui->TopBar->layout());
    QWidget* const bar[] = {
        ui->ConnectBtn, ui->CloseBtn,      ui->LEDbusy,          ui->Edit1,
        ui->BtnSendCmd, ui->BitBtnRelease, ui->BitBtnResetBoard, ui->LabelParamSent};
    const QMargins m = grid->contentsMargins();
    int oneRow = m.left() + m.right() + grid->horizontalSpacing() * (int(std::size(bar)) - 1);
    for (QWidget* w : bar) oneRow += std::max(w->minimumWidth(), w->minimumSizeHint().width());
    const int rows = width() < oneRow ? 2 : 1;
    if (rows == m_topBarRows) return;
    m_topBarRows = rows;
    for (QWidget* w : bar) grid->removeWidget(w);
    for (int c = 0; c < int(std::size(bar)); ++c) grid->setColumnStretch(c, 0);
    if (rows == 1) {
        for (int c = 0; c < int(std::size(bar)); ++c) grid->addWidget(bar[c], 0, c);
        grid->setColumnStretch(3, 1);  // the command line takes what is left
        return;
    }
    // Connection and the sent value above, the command line and the
    // board's buttons below.
    const int top[] = {0, 1, 2, 7}, below[] = {3, 4, 5, 6};
    for (int c = 0; c < 4; ++c) {
        grid->addWidget(bar[top[c]], 0, c, Qt::AlignLeft);
        grid->addWidget(bar[below[c]], 1, c);
    }
    grid->setColumnStretch(4, 1);
}

void TForm1::layoutTableArea() {
    // The grid grows with its area; the controls under the grid keep their
    // distance to the bottom edge.
    const int h = ui->TableArea->height();
    ui->StringGrid1->resize(std::max(100, ui->TableArea->width()), ui->StringGrid1->height());
    const int gridBottom = h - 168;
    ui->StringGrid1->resize(ui->StringGrid1->width(), std::max(100, gridBottom - ui->StringGrid1->y()));
    const int below = ui->StringGrid1->geometry().bottom() + 6;
    ui->BtnReadAllParams->move(ui->BtnReadAllParams->x(), below);
    ui->BtnSendAllParams->move(ui->BtnSendAllParams->x(), below);
    ui->CheckWriteEEPROM->move(ui->CheckWriteEEPROM->x(), below + 4);
    ui->BtnCompare->move(ui->BtnCompare->x(), below + 34);
    ui->BtnSendChanged->move(ui->BtnSendChanged->x(), below + 34);
    ui->ButtonLoad->move(ui->ButtonLoad->x(), below + 68);
    ui->ButtonSave->move(ui->ButtonSave->x(), below + 68);
    ui->ButtonUpStream->move(ui->ButtonUpStream->x(), below + 102);
    ui->LabelCoreNumber->move(ui->LabelCoreNumber->x(), below + 108);
    ui->EditCoreNumber->move(ui->EditCoreNumber->x(), below + 104);
    // The cell under an editor may have moved into or out of sight.
    vorn::ui::runGuarded(prompter(), [this] { placeEditors(); });
}

}  // namespace vorn::remote
