// TForm1: reading the whole parameter table from the board.

#include <QTimer>

#include "link/host.h"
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
}  // namespace

void TForm1::BtnReadAllParamsClick() {
    if (!vorn::connected) {
        ui->ProgressBar1->setValue(0);
        return;
    }
    Timer1->stop();
    moveToNumberColumn(ui->StringGrid1);
    const int rows = m_grid->table().rowCount();
    ui->ProgressBar1->setRange(0, std::max(1, rows - 1));
    for (int r = 1; r < rows; ++r) {
        if (m_grid->table().isTitleRow(r)) continue;
        const int32_t value = vorn::queryInt(cellInt(colNumber, r));
        ui->ProgressBar1->setValue(r);
        m_grid->setCell(colValue, r, value < 0 ? std::string("(Error!)") : std::to_string(value));
        host().sleepMs(5);
        if (r % 100 == 0) host().processMessages();
    }
    logLine(QStringLiteral("### All Parameters read from Vorn."));
    Timer1->start();
    ui->ProgressBar1->setValue(0);
}

}  // namespace vorn::remote
