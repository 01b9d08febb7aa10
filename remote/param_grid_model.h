#pragma once
// The parameter table as the grid StringGrid1 shows it. Grid row 0 (the
// header row, fixed and not editable) is the view's horizontal header, so it
// stays in sight while the rows scroll; grid rows 1.. are the model's rows
// 0.. . Title rows are shown in bold type. Cells hold UTF-8 text, so whatever
// the user types is kept as typed.
// Beside the table the model keeps each row's sync mark (param_sync.h) and
// tints the value cell with it.

#include <QAbstractTableModel>
#include <QFont>

#include <unordered_map>

#include "remote/param_sync.h"
#include "remote/param_table.h"

namespace vorn::remote {

class ParamGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit ParamGridModel(QObject* parent = nullptr);

    const ParamTable& table() const { return m_table; }
    // Replaces the whole table (a file was loaded): every row is changed here
    // until it is read or sent.
    void setTable(ParamTable table);
    // Sets the size, keeping the cells inside it.
    void setSize(int32_t rows, int32_t cols);

    // Cells by grid position (row 0 is the header row), UTF-8 text; a cell
    // outside the table reads as empty and is never written.
    const std::string& cell(int32_t col, int32_t row) const { return m_table.cell(col, row); }
    void setCell(int32_t col, int32_t row, std::string text);

    // Sync marks by grid row.
    SyncMark mark(int32_t row) const { return m_sync.shown(m_table, row); }
    SyncMark storedMark(int32_t row) const { return m_sync.stored(row); }
    void setMark(int32_t row, SyncMark mark);
    SyncCounts syncCounts() const { return m_sync.count(m_table); }
    // What Vorn answered for a row whose own value was kept ("changed here"
    // and read, or read while typed): shown in the row's tooltip; null when
    // nothing was read. Forgotten once the row is on board or failed.
    void setBoardValue(int32_t row, std::string text);
    const std::string* boardValue(int32_t row) const;

    // The whole table with its marks, for undo.
    struct Snapshot {
        ParamTable table;
        std::vector<SyncMark> marks;
    };
    Snapshot snapshot() const { return {m_table, m_sync.stored()}; }
    // Puts a snapshot back. A row whose value the snapshot changes is marked
    // "changed here" (Vorn does not hold it); a row whose value stays keeps
    // what is known of it now, or, when that is only "changed here", the
    // mark the snapshot had.
    void restore(const Snapshot& s);

    // The grid row of a parameter number (the first such row), -1 when none.
    int32_t rowOfParam(int32_t number) const;

    // The tint of a mark, also used by the legend; invalid for none.
    static QColor markColor(SyncMark mark);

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

signals:
    // A mark or a value that decides one changed: the legend's counts are due.
    void marksChanged();

private:
    void rowChanged(int32_t row);

    ParamTable m_table;
    ParamSync m_sync;
    mutable std::unordered_map<int32_t, int32_t> m_rowOfParam;
    std::unordered_map<int32_t, std::string> m_boardValue;
    mutable bool m_rowIndexDirty = true;
    QFont m_bold;
};

}  // namespace vorn::remote
