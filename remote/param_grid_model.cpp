#include "param_grid_model.h"

#include <QColor>

namespace vorn::remote {

namespace {
QString fromUtf8(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
std::string toUtf8(const QString& s) { return s.toUtf8().toStdString(); }
}  // namespace

ParamGridModel::ParamGridModel(QObject* parent) : QAbstractTableModel(parent) {
    m_bold.setBold(true);
}

void ParamGridModel::setBaseFont(const QFont& font) {
    m_bold = font;
    m_bold.setBold(true);
}

void ParamGridModel::setTable(ParamTable table) {
    beginResetModel();
    m_table = std::move(table);
    endResetModel();
}

void ParamGridModel::setSize(int32_t rows, int32_t cols) {
    beginResetModel();
    m_table.resize(rows, cols);
    endResetModel();
}

void ParamGridModel::setCell(int32_t col, int32_t row, std::string text) {
    if (!m_table.contains(col, row) || m_table.cell(col, row) == text) return;
    m_table.setCell(col, row, std::move(text));
    if (row == 0) {
        emit headerDataChanged(Qt::Horizontal, col, col);
    } else {
        const QModelIndex i = index(modelRow(row), col);
        // A change of column 0 may make the row a title row or end one.
        if (col == colNumber)
            emit dataChanged(i, index(modelRow(row), m_table.colCount() - 1));
        else
            emit dataChanged(i, i);
    }
}

int ParamGridModel::rowCount(const QModelIndex& parent) const {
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
    default:
        return {};
    }
}

bool ParamGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || role != Qt::EditRole) return false;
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
