// TForm1: Read All Params, Send All Params, Send Changed, Compare with Board
// and Upstream Core File. The core runs them; here they get the window's
// progress bar, grid cells and the file dialog.

#include <QFile>
#include <QFileInfo>
#include <QProgressBar>
#include <QTableView>

#include "remote/param_grid_model.h"
#include "remote/tform1.h"
#include "ui_vorn_organ_remote_main.h"

namespace vorn::remote {

void TForm1::progress(int value) { ui->ProgressBar1->setValue(value); }

void TForm1::progressRange(int maximum) { ui->ProgressBar1->setRange(0, maximum); }

bool TForm1::writeEnable() { return ui->CheckWriteEEPROM->isChecked(); }

void TForm1::setMark(int32_t row, SyncMark mark) { m_grid->setMark(row, mark); }

void TForm1::tableTransferStarts() {
    // The current cell goes to column 0 of its row, which takes the in-cell
    // editors off the value and kind cells while a transfer runs.
    QTableView* grid = ui->StringGrid1;
    const QModelIndex cur = grid->currentIndex();
    if (cur.isValid() && cur.column() != colNumber)
        grid->setCurrentIndex(grid->model()->index(cur.row(), colNumber));
}

void TForm1::BtnReadAllParamsClick() {
    readAllAsOneStep();
}

TransferEnd TForm1::readAllAsOneStep() {
    TransferEnd end = TransferEnd::Completed;
    asTableStep(QStringLiteral("Read All Params"), [&] { end = m_core.readAll(m_grid->table()); });
    return end;
}

void TForm1::BtnSendAllParamsClick() { m_core.sendAll(m_grid->table()); }

void TForm1::BtnSendChangedClick() {
    m_core.sendChanged(
        m_grid->table(), [this](int32_t r) { return m_grid->mark(r); },
        [this](int32_t r) { return m_grid->storedMark(r); });
}

void TForm1::BtnCompareClick() { m_core.compare(m_grid->table()); }

void TForm1::ButtonUpStreamClick() {
    const QString what = QStringLiteral("Upstream Core File");
    if (m_core.refusedDuringTransfer(what)) return;
    if (!m_core.connected()) return;
    if (m_core.refusedWhileCoreDrops(what)) return;
    const auto name =
        prompter().openFile(QStringLiteral("Open DAT File:"),
                            QFileInfo(windowTitle()).absolutePath(), openDialogFilter(), 2);
    if (!name) return;
    m_core.upload(QFile::encodeName(*name).toStdString(),
                  ui->EditCoreNumber->text().toLatin1().toStdString());
}

}  // namespace vorn::remote
