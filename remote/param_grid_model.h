#pragma once
// The parameter table as the grid StringGrid1 shows it. Grid row 0 (the
// header row, fixed and not editable) is the view's horizontal header, so it
// stays in sight while the rows scroll; grid rows 1.. are the model's rows
// 0.. . Title rows are shown in bold type. Cells hold UTF-8 text, so whatever
// the user types is kept as typed.

#include <QAbstractTableModel>
#include <QFont>

#include "param_table.h"

namespace vorn::remote {

class ParamGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit ParamGridModel(QObject* parent = nullptr);

    const ParamTable& table() const { return m_table; }
    // Replaces the whole table (a file was loaded).
    void setTable(ParamTable table);
    // Sets the size, keeping the cells inside it.
    void setSize(int32_t rows, int32_t cols);

    // Cells by grid position (row 0 is the header row), UTF-8 text; a cell
    // outside the table reads as empty and is never written.
    const std::string& cell(int32_t col, int32_t row) const { return m_table.cell(col, row); }
    void setCell(int32_t col, int32_t row, std::string text);

    // The grid's type, of which title rows and the header take the bold cut.
    void setBaseFont(const QFont& font);

    // Grid row <-> model row.
    static int gridRow(int modelRow) { return modelRow + 1; }
    static int modelRow(int gridRow) { return gridRow - 1; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    ParamTable m_table;
    QFont m_bold;
};

}  // namespace vorn::remote
