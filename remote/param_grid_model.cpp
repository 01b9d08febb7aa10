/*
 * Presents a ParamTable to Qt views as an editable grid, with a sync mark per row and an optional
 * board value for some rows. Table row 0 is the header, so the model shows rows 1 onward and
 * converts between the two with modelRow and gridRow. The number and value columns are tinted and
 * given tooltips by the row's mark. setTable, setSize and restore reset the model, clear the board
 * values and mark the number-to-row index stale; rowOfParam rebuilds that index on its next call.
 * Changes that can alter marks emit marksChanged.
 */
#include "remote/param_grid_model.h"

#include <QColor>

namespace vorn::remote {

namespace {
QString fromUtf8(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
std::string toUtf8(const QString& s) { return s.toUtf8().toStdString(); }
}  // namespace

ParamGridModel::ParamGridModel(QObject* parent) : QAbstractTableModel(parent) {
    // The bold font starts from a default QFont until setBaseFont supplies the view's font.
    m_bold.setBold(true);
}

void ParamGridModel::setBaseFont(const QFont& font) {
    m_bold = font;
    m_bold.setBold(true);
}

void ParamGridModel::setTable(ParamTable table) {
    beginResetModel();
    m_table = std::move(table);
    // Every row of a newly set table starts as Changed: nothing of it is known to be on the board.
    m_sync.reset(m_table.rowCount(), SyncMark::Changed);
    m_boardValue.clear();
    m_rowIndexDirty = true;
    endResetModel();
    emit marksChanged();
}

void ParamGridModel::setSize(int32_t rows, int32_t cols) {
    beginResetModel();
    m_table.resize(rows, cols);
    m_sync.resize(rows);
    m_boardValue.clear();
    m_rowIndexDirty = true;
    endResetModel();
    emit marksChanged();
}

void ParamGridModel::setMark(int32_t row, SyncMark mark) {
    if (row <= 0 || row >= m_table.rowCount()) return;
    // Any mark but Changed drops the row's board value, which only the Changed tooltip shows; the
    // row repaints even when its mark stays the same.
    if (mark != SyncMark::Changed && m_boardValue.erase(row) > 0) rowChanged(row);
    if (m_sync.stored(row) == mark) return;
    m_sync.set(row, mark);
    rowChanged(row);
    emit marksChanged();
}

void ParamGridModel::setBoardValue(int32_t row, std::string text) {
    if (row <= 0 || row >= m_table.rowCount()) return;
    m_boardValue[row] = std::move(text);
    rowChanged(row);
}

const std::string* ParamGridModel::boardValue(int32_t row) const {
    const auto it = m_boardValue.find(row);
    return it == m_boardValue.end() ? nullptr : &it->second;
}

void ParamGridModel::restore(const Snapshot& s) {
    // A mark is carried over only where the row has the same number now and in the snapshot, the
    // value texts match by sameValueText, and the current mark is not Changed; otherwise the row
    // becomes Changed, or None for a title row. An OnBoard row whose value is "64" in both stays
    // OnBoard.
    std::vector<SyncMark> marks = s.marks;
    // Padded or cut to the snapshot's row count so every row has an entry; added rows start as
    // None.
    marks.resize(size_t(s.table.rowCount()), SyncMark::None);
    for (int32_t r = 1; r < s.table.rowCount(); ++r) {
        const bool sameRow =
            r < m_table.rowCount() && m_table.cell(colNumber, r) == s.table.cell(colNumber, r);
        if (!sameRow || !sameValueText(m_table.cell(colValue, r), s.table.cell(colValue, r)))
            marks[size_t(r)] = s.table.isTitleRow(r) ? SyncMark::None : SyncMark::Changed;
        else if (r < m_sync.rowCount() && m_sync.stored(r) != SyncMark::Changed)
            marks[size_t(r)] = m_sync.stored(r);  // what is known now of the same value
    }
    beginResetModel();
    m_table = s.table;
    m_sync.assign(std::move(marks));
    m_boardValue.clear();
    m_rowIndexDirty = true;
    endResetModel();
    emit marksChanged();
}

void ParamGridModel::rowChanged(int32_t row) {
    const QModelIndex i = index(modelRow(row), 0);
    // Only the background and tooltip roles are named, the two that marks drive.
    emit dataChanged(i, index(modelRow(row), m_table.colCount() - 1), {Qt::BackgroundRole, Qt::ToolTipRole});
}

int32_t ParamGridModel::rowOfParam(int32_t number) const {
    if (m_rowIndexDirty) {
        m_rowOfParam.clear();
        // Scanning from the last row up lets the topmost row win when a number appears twice;
        // title rows and unparsable cells are left out, and an unknown number answers -1.
        for (int32_t r = m_table.rowCount() - 1; r >= 1; --r) {
            if (m_table.isTitleRow(r)) continue;
            if (const auto n = parseDecimal(m_table.cell(colNumber, r))) m_rowOfParam[*n] = r;
        }
        m_rowIndexDirty = false;
    }
    const auto it = m_rowOfParam.find(number);
    return it == m_rowOfParam.end() ? -1 : it->second;
}

QColor ParamGridModel::markColor(SyncMark mark) {
    // Light tints: the value's black text keeps its contrast on each.
    switch (mark) {
        case SyncMark::OnBoard: return QColor(0xd4, 0xf0, 0xd4);
        case SyncMark::Changed: return QColor(0xff, 0xed, 0xa8);
        case SyncMark::Failed: return QColor(0xf6, 0xc2, 0xc2);
        case SyncMark::OutOfRange: return QColor(0xff, 0xc8, 0x8a);
        case SyncMark::None: break;
    }
    // None gives an invalid colour, which data treats as no background.
    return {};
}

void ParamGridModel::setCell(int32_t col, int32_t row, std::string text) {
    // Out-of-range cells and unchanged text do nothing, so no signal fires.
    if (!m_table.contains(col, row) || m_table.cell(col, row) == text) return;
    m_table.setCell(col, row, std::move(text));
    // Row 0 is the header, shown through headerData rather than as a grid row.
    if (row == 0) {
        emit headerDataChanged(Qt::Horizontal, col, col);
    } else {
        const QModelIndex i = index(modelRow(row), col);
        // A change of column 0 may make the row a title row or end one.
        if (col == colNumber)
            emit dataChanged(i, index(modelRow(row), m_table.colCount() - 1));
        else
            emit dataChanged(i, i);
        // The value, kind and limit decide whether the value is in range.
        if (col == colValue || col == colKind || col == colLimit) {
            rowChanged(row);
            emit marksChanged();
        }
    }
    // A new number can move a parameter to another row, so the index is rebuilt on the next
    // lookup.
    if (col == colNumber) {
        m_rowIndexDirty = true;
        emit marksChanged();
    }
}

int ParamGridModel::rowCount(const QModelIndex& parent) const {
    // One less than the table's rows, since the header row is not shown.
    return parent.isValid() ? 0 : m_table.rowCount() - 1;
}

int ParamGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_table.colCount();
}

QVariant ParamGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const int row = gridRow(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return fromUtf8(m_table.cell(index.column(), row));
    case Qt::FontRole:
        if (m_table.isTitleRow(row)) return m_bold;
        return {};
    case Qt::BackgroundRole:
        if (index.column() == colValue || index.column() == colNumber) {
            const QColor c = markColor(mark(row));
            if (c.isValid()) return c;
        }
        return {};
    case Qt::ToolTipRole:
        if (index.column() == colValue || index.column() == colNumber) {
            switch (mark(row)) {
                case SyncMark::OnBoard: return QStringLiteral("On board: read from Vorn or acknowledged by it");
                case SyncMark::Changed: {
                    QString tip =
                        QStringLiteral("Changed here: not yet on Vorn (Send Changed sends it)");
                    if (const std::string* board = boardValue(row))
                        tip += QStringLiteral("; Vorn holds %1").arg(fromUtf8(*board));
                    return tip;
                }
                case SyncMark::Failed:
                    return QStringLiteral(
                        "Failed: Vorn gave no answer or no acknowledgement (Send Changed sends a "
                        "value again)");
                case SyncMark::OutOfRange: return QStringLiteral("Out of range: the value lies outside 0 to the limit in column 4");
                case SyncMark::None: break;
            }
        }
        return {};
    default:
        return {};
    }
}

bool ParamGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || role != Qt::EditRole) return false;
    // Answers true for any valid edit, even when setCell ignored it as unchanged.
    setCell(index.column(), gridRow(index.row()), toUtf8(value.toString()));
    return true;
}

Qt::ItemFlags ParamGridModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

QVariant ParamGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= m_table.colCount()) return {};
    switch (role) {
    case Qt::DisplayRole:
        return fromUtf8(m_table.cell(section, 0));
    case Qt::FontRole:
        return m_bold;
    case Qt::ForegroundRole:
        return QColor(Qt::red);
    case Qt::TextAlignmentRole:
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    default:
        return {};
    }
}

}  // namespace vorn::remote
