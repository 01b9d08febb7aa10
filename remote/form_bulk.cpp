// TForm1: Read All Params, Send All Params and Upstream Core File. The
// transfers themselves live in bulk_transfer.cpp without widgets; here they get
// the window's progress bar, value cells, console and message pump.

#include <QFile>
#include <QFileInfo>
#include <QProgressBar>
#include <QTimer>

#include "bulk_transfer.h"
#include "link/host.h"
#include "link/ui/console_tools.h"
#include "link/vorn_com.h"
#include "param_grid_model.h"
#include "tform1.h"
#include "ui_vorn_organ_remote_main.h"

namespace vorn::remote {

namespace {
// The current cell goes to column 0 of its row, which takes the in-cell
// editors off the value and kind cells while a transfer runs.
void moveToNumberColumn(QTableView* grid) {
    const QModelIndex cur = grid->currentIndex();
    if (cur.isValid() && cur.column() != colNumber)
        grid->setCurrentIndex(grid->model()->index(cur.row(), colNumber));
}

// Both transfers walk the rows 1 to RowCount-1; a range of 0 to 0 would turn
// the bar into a busy indicator.
void rowRange(QProgressBar* bar, int rowCount) {
    bar->setRange(0, std::max(1, rowCount - 1));
}
}  // namespace

void TForm1::showProgress(int value) {
    // The transfers run without the event loop; QProgressBar::setValue paints
    // at once whenever the bar visibly grows, so the window shows the progress.
    ui->ProgressBar1->setValue(value);
}

TransferHooks TForm1::gridTransferHooks() {
    TransferHooks h;
    h.progress = [this](int v) { showProgress(v); };
    h.setValue = [this](int32_t row, const std::string& text) {
        m_grid->setCell(colValue, row, text);
    };
    h.log = [this](const std::string& line) { logLine(line); };
    h.pumpMessages = [] { host().processMessages(); };
    h.writeEnable = [this] { return ui->CheckWriteEEPROM->isChecked(); };
    h.linkLost = [] { return vorn::linkDeviceGone(); };
    return h;
}

void TForm1::transferStopped(TransferEnd end, const QString& what) {
    if (end == TransferEnd::LinkClosed)
        logLine(QStringLiteral("##### Warning: ") + what +
                QStringLiteral(" stopped: the connection was closed."));
    // The transfer has named where it stopped; the window says the cable is
    // gone and closes the link, so that Connect starts afresh once it is back.
    if ((end == TransferEnd::LinkLost || end == TransferEnd::WriteFailed) &&
        vorn::linkDeviceGone())
        linkGone();
    ui->ProgressBar1->setValue(0);
}

void TForm1::runGridTransfer(TransferEnd (*transfer)(const ParamTable&, const TransferHooks&),
                             const QString& what, const QString& doneLine) {
    if (!vorn::connected) {
        ui->ProgressBar1->setValue(0);
        return;
    }
    Timer1->stop();
    moveToNumberColumn(ui->StringGrid1);
    rowRange(ui->ProgressBar1, m_grid->table().rowCount());
    const TransferEnd end = transfer(m_grid->table(), gridTransferHooks());
    if (end == TransferEnd::NoValueColumn) {
        // The transfer has said why on the console; the link is untouched.
        Timer1->start();
        ui->ProgressBar1->setValue(0);
        return;
    }
    if (end != TransferEnd::Completed) {
        transferStopped(end, what);
        return;
    }
    logLine(doneLine);
    Timer1->start();
    ui->ProgressBar1->setValue(0);
}

void TForm1::BtnReadAllParamsClick() {
    runGridTransfer(readAllParams, QStringLiteral("Read All Params"),
                    QStringLiteral("### All Parameters read from Vorn."));
}

void TForm1::BtnSendAllParamsClick() {
    runGridTransfer(sendAllParams, QStringLiteral("Send All Params"),
                    QStringLiteral("### All Parameters sent to Vorn."));
}

void TForm1::ButtonUpStreamClick() {
    if (!vorn::connected) return;
    const auto name =
        prompter().openFile(QStringLiteral("Open DAT File:"),
                            QFileInfo(windowTitle()).absolutePath(), openDialogFilter(), 2);
    if (!name) return;
    // A file that cannot be read or does not fit the buffer stops here, with
    // its message box, before anything is sent.
    const size_t count = readDatFile(QFile::encodeName(*name).toStdString());
    logLine(QStringLiteral("### %1 Longwords read.").arg(count));
    ui->ProgressBar1->setRange(0, std::max<int>(1, int(count)));
    // The upload goes on also when the board did not say it is ready.
    waitBoardReady();
    const int32_t reg = coreRegister(ui->EditCoreNumber->text().toLatin1().toStdString());

    TransferHooks h;
    h.progress = [this](int v) { showProgress(v); };
    h.log = [this](const std::string& line) { logLine(line); };
    std::string setLineReply;
    const TransferEnd end = upstreamCore(reg, count, h, &setLineReply);
    if (end != TransferEnd::Completed) {
        transferStopped(end, QStringLiteral("Upstream Core File"));
        return;
    }
    ui->ProgressBar1->setValue(0);
    logLine(QStringLiteral("### %1 Bytes sent.").arg(4 * count));
    // The bytes went out whatever the board said, but a set line that got no
    // answer did not open the upload: the board took the words as noise.
    if (setLineReply == vorn::timeoutReply)
        logLine(QStringLiteral("##### Warning: Vorn did not acknowledge the upload (no answer to "
                               "%1=%2!). The core has probably not been taken: check the board "
                               "and upload again.")
                    .arg(reg)
                    .arg(count));
}

}  // namespace vorn::remote
