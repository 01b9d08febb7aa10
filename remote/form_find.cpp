// TForm1: Find (Ctrl+F) in the parameter grid. The search itself is
// ParamFind's; here the bar, the keys and the found row made current, as a
// click on it would (so a row found while connected is read as a click reads
// it). While a transfer runs the grid only scrolls to the row: the current
// cell stays, and with it the transfer's editors.

#include <QLineEdit>
#include <QShortcut>
#include <QTableView>

#include "remote/find_bar.h"
#include "remote/param_find.h"
#include "remote/param_grid_model.h"
#include "remote/tform1.h"
#include "ui_vorn_organ_remote_main.h"

namespace vorn::remote {

void TForm1::setupFind() {
    m_findBar = new FindBar(ui->StringGrid1);
    auto* open = new QShortcut(QKeySequence::Find, this);
    connect(open, &QShortcut::activated, m_findBar, &FindBar::open);
    auto* next = new QShortcut(QKeySequence::FindNext, this);
    connect(next, &QShortcut::activated, this, [this] { findRow(true, false); });
    auto* previous = new QShortcut(QKeySequence::FindPrevious, this);
    connect(previous, &QShortcut::activated, this, [this] { findRow(false, false); });
    connect(m_findBar, &FindBar::findNext, this, [this] { findRow(true, false); });
    connect(m_findBar, &FindBar::findPrevious, this, [this] { findRow(false, false); });
    // Typing looks from the current row on, so the row found stays while the
    // query still fits it.
    connect(m_findBar, &FindBar::queryEdited, this, [this] { findRow(true, true); });
    connect(m_findBar, &FindBar::closed, this, [this] { ui->StringGrid1->setFocus(); });
}

void TForm1::findRow(bool forward, bool fromCurrent) {
    const std::string query = m_findBar->query().toUtf8().toStdString();
    const ParamFind find(query);
    if (find.empty()) {
        m_findBar->showStatus(QString(), true);
        return;
    }
    const ParamTable& table = m_grid->table();
    int32_t from = std::max(currentRow(), 0);
    if (fromCurrent) from = forward ? from - 1 : from + 1;
    const auto hit = find.next(table, from, forward);
    if (!hit) {
        m_findBar->showStatus(QStringLiteral("not found"), false);
        return;
    }
    QTableView* grid = ui->StringGrid1;
    const QModelIndex index = m_grid->index(ParamGridModel::modelRow(hit->row), hit->col);
    if (runningTransfer().isEmpty()) grid->setCurrentIndex(index);
    grid->scrollTo(index);
    m_findBar->showStatus(QStringLiteral("%1 of %2").arg(hit->index).arg(hit->total), true);
}

}  // namespace vorn::remote
