// TForm1: the Edit menu. Value edits made in the grid (typing, the value
// editors) are undone row by row, a loaded file or a Read All as one step.
// While connected, a value put back goes to the board as the editor would
// send it and the row's mark follows the reply; otherwise the row gets back
// the mark it had.

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QUndoStack>

#include "link/ui/guard.h"
#include "remote/param_grid_model.h"
#include "remote/tform1.h"
#include "ui_vorn_organ_remote_main.h"

namespace vorn::remote {

void TForm1::setupUndo() {
    m_undo = new QUndoStack(this);
    QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    edit->setObjectName(QStringLiteral("MenuEdit"));
    auto* undo = edit->addAction(QStringLiteral("&Undo"));
    undo->setObjectName(QStringLiteral("ActionUndo"));
    undo->setShortcut(QKeySequence::Undo);
    auto* redo = edit->addAction(QStringLiteral("&Redo"));
    redo->setObjectName(QStringLiteral("ActionRedo"));
    redo->setShortcuts({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence::Redo});
    undo->setEnabled(false);
    redo->setEnabled(false);
    connect(m_undo, &QUndoStack::canUndoChanged, undo, &QAction::setEnabled);
    connect(m_undo, &QUndoStack::canRedoChanged, redo, &QAction::setEnabled);
    connect(m_undo, &QUndoStack::undoTextChanged, undo, [undo](const QString& t) {
        undo->setText(t.isEmpty() ? QStringLiteral("&Undo") : QStringLiteral("&Undo ") + t);
    });
    connect(m_undo, &QUndoStack::redoTextChanged, redo, [redo](const QString& t) {
        redo->setText(t.isEmpty() ? QStringLiteral("&Redo") : QStringLiteral("&Redo ") + t);
    });
    using vorn::ui::connectGuarded;
    connectGuarded(undo, &QAction::triggered, this, &TForm1::undoEdit, &TForm1::prompter);
    connectGuarded(redo, &QAction::triggered, this, &TForm1::redoEdit, &TForm1::prompter);
}

void TForm1::undoEdit() {
    // A value put back under a running transfer would change the rows it walks.
    if (refusedWhileBusy(QStringLiteral("Undo"))) return;
    m_undo->undo();
}

void TForm1::redoEdit() {
    if (refusedWhileBusy(QStringLiteral("Redo"))) return;
    m_undo->redo();
}

CellState TForm1::cellState(int col, int row) const {
    return {row, col, m_grid->cell(col, row), m_grid->storedMark(row)};
}

void TForm1::recordCellEdit(const CellState& before, bool merging) {
    if (!m_undo) return;
    CellState after = cellState(before.col, before.row);
    if (after.text == before.text) return;
    m_undo->push(new CellEdit([this](const CellState& s) { applyCell(s); }, before,
                              std::move(after), merging));
}

void TForm1::applyCell(const CellState& s) {
    {
        ++m_editorBusy;
        m_grid->setCell(s.col, s.row, s.text);
        --m_editorBusy;
    }
    const bool sendIt =
        s.col == colValue && linkOpen() && !m_grid->table().isTitleRow(s.row);
    if (sendIt)
        sendCellValue(s.row, cellInt(colValue, s.row));
    else
        m_grid->setMark(s.row, s.mark);
    editorsFollowQuietly(s.row);
}

void TForm1::asTableStep(const QString& what, const std::function<void()>& change) {
    ParamGridModel::Snapshot before = m_grid->snapshot();
    change();
    pushTableStep(what, std::move(before));
}

void TForm1::pushTableStep(const QString& what, ParamGridModel::Snapshot before) {
    if (!m_undo) return;
    ParamGridModel::Snapshot after = m_grid->snapshot();
    if (after.table == before.table) return;
    m_undo->push(new TableStep([this](const ParamGridModel::Snapshot& s) { applySnapshot(s); },
                               std::move(before), std::move(after), what));
}

void TForm1::applySnapshot(const ParamGridModel::Snapshot& s) {
    const int cols = m_grid->columnCount();
    m_grid->restore(s);
    if (m_grid->columnCount() != cols) applyColumnWidths();
}

}  // namespace vorn::remote
