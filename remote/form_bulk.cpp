// TForm1: Read All Params, Send All Params, Send Changed, Compare with Board
// and Upstream Core File. The transfers themselves live in bulk_transfer.cpp
// without widgets; here they get the window's progress bar, value cells,
// console and message pump.

#include <QFile>
#include <QFileInfo>
#include <QProgressBar>
#include <QTimer>

#include "remote/bulk_transfer.h"
#include "link/host.h"
#include "link/ui/console_tools.h"
#include "link/vorn_com.h"
#include "remote/param_grid_model.h"
#include "remote/tform1.h"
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

// Cells hold UTF-8 text.
QString cellText(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
}  // namespace

void TForm1::showProgress(int value) {
    // QProgressBar::setValue paints at once whenever the bar visibly grows,
    // so the progress shows even between two message pumps.
    ui->ProgressBar1->setValue(value);
}

TransferHooks TForm1::gridTransferHooks() {
    TransferHooks h;
    h.progress = [this](int v) { showProgress(v); };
    h.setValue = [this](int32_t row, const std::string& text) { valueFromBoard(row, text); };
    h.log = [this](const std::string& line) { logLine(line); };
    h.pumpMessages = [] { host().processMessages(); };
    h.writeEnable = [this] { return ui->CheckWriteEEPROM->isChecked(); };
    h.linkLost = [this] { return m_link.gone(); };
    h.betweenRows = [this](int32_t row) { return keepAnswering(row); };
    h.rowSent = [this](int32_t row, const std::string& reply) { markSet(row, reply); };
    return h;
}

void TForm1::transferStopped(TransferEnd end, const QString& what) {
    if (end == TransferEnd::LinkClosed)
        logLine(QStringLiteral("##### Warning: ") + what +
                QStringLiteral(" stopped: the connection was closed."));
    // The transfer has named where it stopped; the window says the cable is
    // gone and closes the link, so that Connect starts afresh once it is back.
    if ((end == TransferEnd::LinkLost || end == TransferEnd::WriteFailed) &&
        m_link.gone())
        linkGone();
    ui->ProgressBar1->setValue(0);
}

bool TForm1::runGridTransfer(const QString& what, const TransferHooks& hooks,
                             const GridTransfer& transfer, const QString& doneLine,
                             const QString& notDone) {
    if (refusedDuringTransfer(what)) return false;
    if (!m_link.connected) {
        ui->ProgressBar1->setValue(0);
        return false;
    }
    beginTransfer(what);
    struct End {
        TForm1* f;
        ~End() { f->endTransfer(); }
    } end{this};
    Timer1->stop();
    moveToNumberColumn(ui->StringGrid1);
    const ParamTable& table = m_grid->table();
    rowRange(ui->ProgressBar1, table.rowCount());
    const TransferEnd result = transfer(table, hooks);
    if (result == TransferEnd::NoValueColumn) {
        // The transfer has said why on the console; the link is untouched.
        Timer1->start();
        ui->ProgressBar1->setValue(0);
        return false;
    }
    if (result == TransferEnd::Stopped) {
        const int32_t row = m_transferRow;
        logStoppedByUser(what,
                         QStringLiteral("parameter %1 (row %2 of %3)")
                             .arg(cellText(m_grid->cell(colNumber, row)))
                             .arg(row)
                             .arg(m_grid->table().rowCount() - 1),
                         notDone);
        Timer1->start();
        ui->ProgressBar1->setValue(0);
        return false;
    }
    if (result != TransferEnd::Completed) {
        transferStopped(result, what);
        return false;
    }
    if (!doneLine.isEmpty()) logLine(doneLine);
    Timer1->start();
    ui->ProgressBar1->setValue(0);
    return true;
}

void TForm1::BtnReadAllParamsClick() {
    runGridTransfer(QStringLiteral("Read All Params"), gridTransferHooks(), [this](const ParamTable& t, const TransferHooks& h) { return readAllParams(m_link, t, h); },
                    QStringLiteral("### All Parameters read from Vorn."),
                    QStringLiteral("the rows after it were not read."));
}

void TForm1::BtnSendAllParamsClick() {
    runGridTransfer(QStringLiteral("Send All Params"), gridTransferHooks(), [this](const ParamTable& t, const TransferHooks& h) { return sendAllParams(m_link, t, h); },
                    QStringLiteral("### All Parameters sent to Vorn."),
                    QStringLiteral("the rows after it were not sent."));
}

void TForm1::BtnSendChangedClick() {
    const QString what = QStringLiteral("Send Changed");
    if (refusedDuringTransfer(what)) return;
    if (!m_link.connected) {
        ui->ProgressBar1->setValue(0);
        return;
    }
    // The rows are chosen once: a row marked on board by its own send stays sent.
    const ParamTable& table = m_grid->table();
    std::vector<bool> chosen(size_t(table.rowCount()), false);
    int count = 0;
    QStringList outOfRange;
    for (int32_t r = 1; r < table.rowCount(); ++r) {
        if (m_grid->mark(r) == SyncMark::Changed) {
            chosen[size_t(r)] = true;
            ++count;
        } else if (m_grid->mark(r) == SyncMark::OutOfRange &&
                   m_grid->storedMark(r) == SyncMark::Changed) {
            outOfRange << cellText(table.cell(colNumber, r));
        }
    }
    // A value outside its slider's range is not sent on the side: the row
    // keeps its mark until it is corrected or sent with Send All.
    if (!outOfRange.isEmpty())
        logLine(QStringLiteral("### Not sent, out of range: ") + outOfRange.join(QStringLiteral(", ")));
    if (count == 0) {
        logLine(QStringLiteral("### No changed Parameters to send."));
        return;
    }
    runGridTransfer(
        what, gridTransferHooks(),
        [this, &chosen](const ParamTable& t, const TransferHooks& h) {
            return sendParams(m_link, t, h, [&chosen](int32_t r) { return r < int32_t(chosen.size()) && chosen[size_t(r)]; });
        },
        QStringLiteral("### %1 changed Parameters sent to Vorn.").arg(count),
        QStringLiteral("the changed rows after it were not sent."));
}

void TForm1::BtnCompareClick() {
    const QString what = QStringLiteral("Compare with Board");
    TransferHooks h = gridTransferHooks();
    QStringList differ;
    int parameters = 0;
    // The board's answer is held against the cell; the table keeps its value.
    h.setValue = [&](int32_t row, const std::string& board) {
        ++parameters;
        const std::string& here = m_grid->cell(colValue, row);
        const QString name = cellText(m_grid->cell(colNumber, row));
        const QString text = cellText(m_grid->cell(colText, row)).trimmed();
        const QString label = text.isEmpty() ? name : name + QStringLiteral(" ") + text;
        if (board == errorValueText) {
            m_grid->setMark(row, SyncMark::Failed);
            differ << QStringLiteral("###   %1: table %2, no answer from Vorn").arg(label, cellText(here));
        } else if (sameValueText(here, board)) {
            m_grid->setMark(row, SyncMark::OnBoard);
        } else {
            m_grid->setMark(row, SyncMark::Changed);
            differ << QStringLiteral("###   %1: table %2, Vorn %3").arg(label, cellText(here), cellText(board));
        }
    };
    const bool done = runGridTransfer(what, h, [this](const ParamTable& t, const TransferHooks& th) { return readAllParams(m_link, t, th); }, QString(),
                                      QStringLiteral("the rows after it were not compared."));
    if (!done && differ.isEmpty()) return;
    const QString head = done ? QStringLiteral("### Compare with Board: %1 of %2 Parameters differ%3")
                                    .arg(differ.size())
                                    .arg(parameters)
                                    .arg(differ.isEmpty() ? QStringLiteral(".") : QStringLiteral(":"))
                              : QStringLiteral("### Compared so far, differing:");
    logLine(head);
    for (const QString& line : differ) logLine(line);
}

void TForm1::ButtonUpStreamClick() {
    const QString what = QStringLiteral("Upstream Core File");
    if (refusedDuringTransfer(what)) return;
    if (!m_link.connected) return;
    const auto name =
        prompter().openFile(QStringLiteral("Open DAT File:"),
                            QFileInfo(windowTitle()).absolutePath(), openDialogFilter(), 2);
    if (!name) return;
    // A file that cannot be read or does not fit the buffer stops here, with
    // its message box, before anything is sent.
    const size_t count = readDatFile(m_link, QFile::encodeName(*name).toStdString());
    logLine(QStringLiteral("### %1 Longwords read.").arg(count));
    ui->ProgressBar1->setRange(0, std::max<int>(1, int(count)));
    if (!beginTransfer(what)) return;
    struct End {
        TForm1* f;
        ~End() { f->endTransfer(); }
    } end{this};
    // The upload goes on also when the board did not say it is ready.
    waitBoardReady();
    const int32_t reg = coreRegister(ui->EditCoreNumber->text().toLatin1().toStdString());

    TransferHooks h;
    h.progress = [this](int v) { showProgress(v); };
    h.log = [this](const std::string& line) { logLine(line); };
    h.betweenRows = [this](int32_t word) { return keepAnswering(word); };
    std::string setLineReply;
    const TransferEnd result = upstreamCore(m_link, reg, count, h, &setLineReply);
    if (result == TransferEnd::Stopped) {
        ui->ProgressBar1->setValue(0);
        return;
    }
    if (result != TransferEnd::Completed) {
        transferStopped(result, what);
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
