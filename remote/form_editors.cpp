// TForm1: the grid's in-cell editors. On the value cell of a row the
// editor its kind names is laid over the cell (slider, ON/OFF toggle, 0-3
// list, eight bit boxes); on the kind cell a list of the kinds. Every change
// made through a value editor goes to the cell and, while connected, to the
// board at once. Moving onto a cell of a parameter row reads that row's value
// from the board first; a value changed here and not yet sent stays.
// Laying an editor over a cell is no choice of the user's: it sends at most
// the row's own value, once, and never over a value changed here.

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTableView>

#include "remote/click_panel.h"
#include "remote/contrast.h"
#include "remote/grid_editing.h"
#include "link/ui/guard.h"
#include "link/ui/job_thread.h"
#include "remote/param_grid_model.h"
#include "remote/tform1.h"
#include "ui_vorn_organ_remote_main.h"

namespace vorn::remote {

namespace {

// Offsets of the editors inside the value cell; the slider leaves the value's
// text in sight on its left.
constexpr int sliderIndent = 35;
constexpr int toggleInset = 50;
constexpr int bitBoxSize = 15;
constexpr int bitBoxTop = 3;
constexpr int bitBox7Left = 36;

const QColor toggleOnColor(0, 255, 0);
const QColor toggleOffColor(0, 128, 0);

// Keeps a count raised for the lifetime of a scope.
class Busy {
  public:
    explicit Busy(int& count) : m_count(count) { ++m_count; }
    ~Busy() { --m_count; }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

  private:
    int& m_count;
};

// Enter becomes the down arrow: one row down in the same column, with the
// select action; on the last row nothing moves.
void pressDownArrow(QTableView* grid) {
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QCoreApplication::sendEvent(grid, &down);
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_Down, Qt::NoModifier);
    QCoreApplication::sendEvent(grid, &up);
}

}  // namespace

void TForm1::setupEditors() {
    QTableView* g = ui->StringGrid1;
    m_gridSelection = new GridSelectionModel(m_grid, this);
    g->setSelectionModel(m_gridSelection);
    m_gridDelegate = new GridCellDelegate(this);
    g->setItemDelegate(m_gridDelegate);
    g->installEventFilter(this);
    ui->ComboBox_sg2->setPlaceholderText(QStringLiteral("Select..."));

    m_gridSelection->aboutToMove = [this](const QModelIndex& to) {
        bool allow = false;  // an error keeps the cell where it is
        vorn::ui::runGuarded(prompter(), [&] { allow = StringGrid1SelectCell(to); });
        return allow;
    };
    m_gridDelegate->textEdited = [this](const QModelIndex& at, const QString& text) {
        vorn::ui::runGuarded(prompter(), [&] {
            StringGrid1SetEditText(at.column(), ParamGridModel::gridRow(at.row()), text);
        });
    };
    // Enter in the cell editor moves down as Enter on the grid does.
    m_gridDelegate->enterPressed = [this] { pressDownArrow(ui->StringGrid1); };
    // What a cell held before typing began: Esc puts it back, and a typed
    // edit that ends is one step of the Edit menu.
    m_gridDelegate->editStarted = [this](const QModelIndex& at) {
        m_typingOrigin = cellState(at.column(), ParamGridModel::gridRow(at.row()));
    };
    m_gridDelegate->editEnded = [this](const QModelIndex& at, bool cancelled) {
        if (cancelled || at.column() != m_typingOrigin.col ||
            ParamGridModel::gridRow(at.row()) != m_typingOrigin.row)
            return;
        recordCellEdit(m_typingOrigin);
    };
    // Esc takes back what was typed: the cell gets its text from before, and
    // a "None" row sends that value as a keystroke would. A row that sent
    // nothing gets back its mark too: it is no more changed than before.
    m_gridDelegate->editCancelled = [this](const QModelIndex& at, const QString& original) {
        const int row = ParamGridModel::gridRow(at.row());
        const bool sameCell = at.column() == m_typingOrigin.col && row == m_typingOrigin.row;
        if (QString::fromStdString(m_grid->cell(at.column(), row)) != original)
            vorn::ui::runGuarded(prompter(),
                                 [&] { StringGrid1SetEditText(at.column(), row, original); });
        if (sameCell && !typingSends(at.column(), row)) m_grid->setMark(row, m_typingOrigin.mark);
    };

    using vorn::ui::connectGuarded;
    connectGuarded(m_gridSelection, &QItemSelectionModel::currentChanged, this,
                   &TForm1::placeEditors, &TForm1::prompter);
    connectGuarded(g->verticalScrollBar(), &QScrollBar::valueChanged, this,
                   &TForm1::placeEditors, &TForm1::prompter);
    connectGuarded(g->horizontalHeader(), &QHeaderView::sectionResized, this, &TForm1::placeEditors,
                   &TForm1::prompter);
    connectGuarded(m_grid, &QAbstractItemModel::modelReset, this, &TForm1::placeEditors,
                   &TForm1::prompter);
    connectGuarded(g, &QAbstractItemView::clicked, this, &TForm1::StringGrid1Click,
                   &TForm1::prompter);
    // A cell of the current row changed from outside the editors (typing
    // ended, a read): the editors show the new value, as a redrawn cell does.
    connect(m_grid, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& from, const QModelIndex& to) {
                if (m_editorBusy > 0 || m_gridDelegate->editing()) return;
                const int row = ParamGridModel::modelRow(currentRow());
                if (row >= from.row() && row <= to.row())
                    vorn::ui::runGuarded(prompter(), [this] { placeEditors(); });
            });

    auto guarded = [this](auto handler) {
        return [this, handler](auto... args) {
            vorn::ui::runGuarded(prompter(), [&] { (this->*handler)(args...); });
        };
    };
    connect(ui->ComboBox_sg2, &QComboBox::activated, this, guarded(&TForm1::ComboBox_sg2Change));
    connect(ui->ComboBox_sg, &QComboBox::activated, this, guarded(&TForm1::ComboBox_sgChange));
    connect(ui->ScrollBar_sg, &QScrollBar::valueChanged, this,
            guarded(&TForm1::ScrollBar_sgChange));
    connectGuarded(ui->Panel_sg, &ClickPanel::clicked, this, &TForm1::Panel_sgClick,
                   &TForm1::prompter);
    for (QCheckBox* box : {ui->CheckBit0, ui->CheckBit1, ui->CheckBit2, ui->CheckBit3,
                           ui->CheckBit4, ui->CheckBit5, ui->CheckBit6, ui->CheckBit7})
        connectGuarded(box, &QCheckBox::toggled, this, &TForm1::CheckBitClick, &TForm1::prompter);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui->TableArea && event->type() == QEvent::Resize) {
        layoutTableArea();
        return false;
    }
    if (watched == ui->StringGrid1 && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            pressDownArrow(ui->StringGrid1);
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

int TForm1::currentCol() const {
    const QModelIndex cur = m_gridSelection ? m_gridSelection->currentIndex() : QModelIndex();
    return cur.isValid() ? cur.column() : -1;
}

int TForm1::currentRow() const {
    const QModelIndex cur = m_gridSelection ? m_gridSelection->currentIndex() : QModelIndex();
    return cur.isValid() ? ParamGridModel::gridRow(cur.row()) : -1;
}

QRect TForm1::cellRect(int col, int row) const {
    QTableView* g = ui->StringGrid1;
    const QRect cell = g->visualRect(m_grid->index(ParamGridModel::modelRow(row), col));
    // A cell out of sight gives no place; one cut by the grid's edge gives
    // the part in sight, so no editor reaches over the controls around.
    const QRect seen = cell.intersected(g->viewport()->rect());
    if (seen.isEmpty()) return {};
    return QRect(g->viewport()->mapTo(ui->centralwidget, seen.topLeft()), seen.size());
}

namespace {
void layOver(QWidget* w, const QRect& r) {
    if (r.isEmpty()) {
        w->hide();
        return;
    }
    w->setGeometry(r);
    w->show();
    w->raise();
}
}  // namespace

void TForm1::placeScrollEditor(const QRect& cell) {
    layOver(ui->ScrollBar_sg, cell.isEmpty() ? QRect()
                                             : QRect(cell.left() + sliderIndent, cell.top(),
                                                     cell.width() - sliderIndent, cell.height()));
}

void TForm1::showToggleLook() {
    ClickPanel* p = ui->Panel_sg;
    if (m_toggleState != 0) {
        p->setText(QStringLiteral("ON"));
        p->setColors(toggleOnColor, readableText(Qt::white, toggleOnColor));
        p->setFrameShadow(QFrame::Sunken);
    } else {
        p->setText(QStringLiteral("OFF"));
        p->setColors(toggleOffColor, readableText(Qt::black, toggleOffColor));
        p->setFrameShadow(QFrame::Raised);
    }
}

void TForm1::placeToggle(const QRect& cell) {
    showToggleLook();
    layOver(ui->Panel_sg, cell.isEmpty() ? QRect()
                                         : QRect(cell.left() + toggleInset, cell.top(),
                                                 cell.width() - 2 * toggleInset, cell.height()));
}

bool TForm1::placeBitBoxes(const QRect& cell, int32_t value) {
    QCheckBox* const boxes[8] = {ui->CheckBit0, ui->CheckBit1, ui->CheckBit2, ui->CheckBit3,
                                 ui->CheckBit4, ui->CheckBit5, ui->CheckBit6, ui->CheckBit7};
    // Most significant bit on the left. Each box takes its bit quietly: one
    // action per box would send every value composed on the way.
    bool moved = false;
    for (int bit = 7; bit >= 0; --bit) {
        QCheckBox* box = boxes[bit];
        const bool on = (value >> bit) & 1;
        if (box->isChecked() != on) {
            const QSignalBlocker quiet(box);
            box->setChecked(on);
            moved = true;
        }
        layOver(box, cell.isEmpty() ? QRect()
                                    : QRect(cell.left() + bitBox7Left + (7 - bit) * bitBoxSize,
                                            cell.top() + bitBoxTop, bitBoxSize, bitBoxSize));
    }
    return moved;
}

bool TForm1::placementActs(int row) const {
    // A value changed here stays until the user sends it.
    return m_grid->storedMark(row) != SyncMark::Changed;
}

bool TForm1::typingSends(int col, int row) const {
    return col == colValue && linkOpen() && m_grid->cell(colKind, row) == "None";
}

void TForm1::hideValueEditors() {
    for (QWidget* w : {static_cast<QWidget*>(ui->ScrollBar_sg), static_cast<QWidget*>(ui->Panel_sg),
                       static_cast<QWidget*>(ui->ComboBox_sg), static_cast<QWidget*>(ui->CheckBit0),
                       static_cast<QWidget*>(ui->CheckBit1), static_cast<QWidget*>(ui->CheckBit2),
                       static_cast<QWidget*>(ui->CheckBit3), static_cast<QWidget*>(ui->CheckBit4),
                       static_cast<QWidget*>(ui->CheckBit5), static_cast<QWidget*>(ui->CheckBit6),
                       static_cast<QWidget*>(ui->CheckBit7)})
        w->hide();
}

void TForm1::placeEditors() {
    if (!m_grid || !m_gridSelection) return;
    // Showing an editor can lay out the window anew, which places the
    // editors again from inside this placement: that one waits, and runs
    // after it, with the boxes and the slider already standing right.
    if (m_placing) {
        m_placeAgain = true;
        return;
    }
    do {
        m_placeAgain = false;
        placeEditorsOnce();
    } while (m_placeAgain);
}

void TForm1::placeEditorsOnce() {
    Busy busy(m_editorBusy);
    const QScopedValueRollback placing(m_placing, true);
    const int col = currentCol();
    const int row = currentRow();
    if (col == colKind && row > 0) {
        hideValueEditors();
        ui->ComboBox_sg2->setCurrentIndex(-1);  // shows "Select..."
        layOver(ui->ComboBox_sg2, cellRect(col, row));
        return;
    }
    ui->ComboBox_sg2->hide();
    if (col != colValue || row <= 0) {
        hideValueEditors();
        return;
    }
    const std::string& kind = m_grid->cell(colKind, row);
    const int32_t value = cellInt(colValue, row);
    const int32_t limit = cellInt(colLimit, row);
    const QRect cell = cellRect(colValue, row);

    if (kind == "Scroll") {
        // The slider runs from 0 to the limit; a negative limit counts as 0,
        // so the range never turns over. The position is kept within the
        // range; a placement that moves the slider to the row's value runs
        // its action once with it (not over a value changed here, which
        // stays as typed until sent).
        QScrollBar* s = ui->ScrollBar_sg;
        const int before = s->value();
        {
            const QSignalBlocker quiet(s);
            s->setRange(0, std::max(0, limit));
            s->setValue(value);
        }
        placeScrollEditor(cell);
        // A value the slider cannot show (beyond the limit, or any value
        // over a negative limit) stays in the cell, marked out of range:
        // the limit in its place would be a value nobody chose.
        if (s->value() != before && s->value() == value && placementActs(row))
            ScrollBar_sgChange(s->value());
    } else {
        ui->ScrollBar_sg->hide();
    }
    if (kind == "Button") {
        m_toggleState = value & 0xFF;
        placeToggle(cell);
    } else {
        ui->Panel_sg->hide();
    }
    if (kind == "Bits") {
        // Boxes that moved send the row's own value once, as the slider does;
        // not connected they would only write the cell's own value back.
        if (placeBitBoxes(cell, value) && linkOpen() && placementActs(row)) CheckBitClick();
    } else {
        for (QCheckBox* box : {ui->CheckBit0, ui->CheckBit1, ui->CheckBit2, ui->CheckBit3,
                               ui->CheckBit4, ui->CheckBit5, ui->CheckBit6, ui->CheckBit7})
            box->hide();
    }
    if (kind == "DropDwn") {
        ui->ComboBox_sg->setCurrentIndex(value >= 0 && value < ui->ComboBox_sg->count() ? value
                                                                                        : -1);
        layOver(ui->ComboBox_sg, cell);
    } else {
        ui->ComboBox_sg->hide();
    }
}

bool TForm1::StringGrid1SelectCell(const QModelIndex& to) {
    const int row = ParamGridModel::gridRow(to.row());
    if (m_moveAfterRead || !linkOpen() || row <= 0 || m_grid->table().isTitleRow(row)) return true;
    const int32_t number = cellInt(colNumber, row);
    // The board's value goes to the cell before editors are laid over it,
    // so a placement sends at most that value back.
    const auto take = [this, row](std::optional<int32_t> value) {
        if (!value) return;
        Busy busy(m_editorBusy);
        const std::string text = std::to_string(*value);
        if (!keepChangedValue(row, text)) valueFromBoard(row, text);
    };
    if (m_echoes) {
        // Moved by a job's report (a transfer taking the editors off): the
        // job reads the row next; the cell may move at once, no editor
        // comes over it.
        m_echoes->push_back([this, number, take] {
            const auto value = m_core.readParam(number);
            vorn::ui::postToWindowThread(this, [take, value] { take(value); });
        });
        return true;
    }
    m_work.whenFree({}, [this, number, take, target = QPersistentModelIndex(to)] {
        const auto moveThere = [this, target] {
            if (!target.isValid()) return;
            const QScopedValueRollback moving(m_moveAfterRead, true);
            m_gridSelection->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect);
        };
        if (!m_core.connected()) return moveThere();
        auto value = std::make_shared<std::optional<int32_t>>();
        runJob([this, number, value] { *value = m_core.readParam(number); },
               [take, value, moveThere](bool completed) {
                   // A reply that is no number: its box, and the cell stays.
                   if (!completed) return;
                   take(*value);
                   moveThere();
               });
    });
    return false;
}

void TForm1::StringGrid1SetEditText(int col, int row, const QString& text) {
    {
        Busy busy(m_editorBusy);
        m_grid->setCell(col, row, text.toUtf8().toStdString());
    }
    // Only the value is sent: a number typed digit by digit would otherwise
    // set every parameter it passes ("2", "20", "200" on the way to "2000").
    if (typingSends(col, row))
        sendCellValue(row, cellInt(colValue, row));
    else if (col == colValue || col == colNumber)
        m_grid->setMark(row, SyncMark::Changed);  // typed, and not sent: not on the board
}

void TForm1::StringGrid1Click() {
    if (currentCol() != colValue) hideValueEditors();
}

void TForm1::sendCellValue(int row, int32_t value) {
    // Not connected nothing is sent: the row is changed here.
    if (!linkOpen()) {
        m_grid->setMark(row, SyncMark::Changed);
        return;
    }
    boardSend([this, row, number = cellInt(colNumber, row), value] {
        const auto reply = m_core.sendParam(number, value);
        vorn::ui::postToWindowThread(this, [this, row, reply] {
            if (reply)
                markSet(row, *reply);
            else
                m_grid->setMark(row, SyncMark::Changed);
        });
    });
}

void TForm1::ComboBox_sg2Change(int index) {
    const int row = currentRow();
    if (row <= 0 || index < 0) return;
    Busy busy(m_editorBusy);
    m_grid->setCell(colKind, row, ui->ComboBox_sg2->itemText(index).toUtf8().toStdString());
}

void TForm1::ComboBox_sgChange(int index) {
    const int row = currentRow();
    if (row <= 0 || index < 0) return;
    const CellState before = cellState(colValue, row);
    {
        Busy busy(m_editorBusy);
        m_grid->setCell(colValue, row, std::to_string(index));
    }
    sendCellValue(row, index);
    recordCellEdit(before);
}

void TForm1::ScrollBar_sgChange(int position) {
    const int row = currentRow();
    if (row <= 0) return;
    const CellState before = cellState(colValue, row);
    {
        Busy busy(m_editorBusy);
        m_grid->setCell(colValue, row, std::to_string(position));
    }
    sendCellValue(row, position);
    // A slider dragged along is one step.
    if (!m_placing) recordCellEdit(before, true);
}

void TForm1::Panel_sgClick() {
    const int row = currentRow();
    if (row <= 0) return;
    const CellState before = cellState(colValue, row);
    m_toggleState = ~m_toggleState & 0xFF;
    {
        Busy busy(m_editorBusy);
        m_grid->setCell(colValue, row, std::to_string(m_toggleState));
    }
    showToggleLook();
    sendCellValue(row, m_toggleState);
    recordCellEdit(before);
}

void TForm1::CheckBitClick() {
    const int row = currentRow();
    if (row <= 0) return;
    QCheckBox* const boxes[8] = {ui->CheckBit0, ui->CheckBit1, ui->CheckBit2, ui->CheckBit3,
                                 ui->CheckBit4, ui->CheckBit5, ui->CheckBit6, ui->CheckBit7};
    const CellState before = cellState(colValue, row);
    int32_t value = cellInt(colValue, row) & ~int32_t(0xFF);
    for (int bit = 0; bit < 8; ++bit)
        if (boxes[bit]->isChecked()) value |= int32_t(1) << bit;
    {
        Busy busy(m_editorBusy);
        m_grid->setCell(colValue, row, std::to_string(value));
    }
    sendCellValue(row, value);
    if (!m_placing) recordCellEdit(before);
}

}  // namespace vorn::remote
