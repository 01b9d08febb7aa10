#pragma once
// The tester's parameter table without any widget: RowCount rows by ColCount
// columns of texts (UTF-8). Row 0 is the header row; a row whose
// column 0 is exactly "#" is a title row; every other row is a parameter row.
// The grid window shows this model; the CSV reader and writer fill and dump it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::remote {

// The columns the program gives a meaning to; further columns are carried along.
enum ParamColumn : int {
    colNumber = 0,  // parameter number, or "#" in a title row
    colText = 1,    // free text for the user
    colValue = 2,   // current value, "(Error!)" after a failed read
    colKind = 3,    // editor kind: "Scroll", "DropDwn", "Button", "Bits", "None"
    colLimit = 4,   // upper limit of the slider editor
};

inline constexpr const char* titleMark = "#";

// Sizes a table may take. A file may announce any count on its first two
// lines; counts beyond these would only exhaust memory (every cell is kept),
// so they are refused with a message instead.
inline constexpr int32_t maxRowCount = 1'000'000;
inline constexpr int32_t maxColCount = 1'000;
inline constexpr int64_t maxCellCount = 8'000'000;

class ParamTable {
public:
    // The grid at start: 3 empty rows of 5 columns.
    ParamTable() : ParamTable(3, 5) {}
    // Both counts must lie within 1 and the limits above (checked by the caller).
    ParamTable(int32_t rows, int32_t cols);

    int32_t rowCount() const { return m_rows; }
    int32_t colCount() const { return m_cols; }

    // Cells are addressed column first, as in the grid's Cells[col, row]. A
    // table file may have fewer columns than the program gives a meaning to:
    // a cell outside the table reads as empty, and writing one changes
    // nothing (setCell answers false), so no caller can reach into the next
    // row's cells.
    const std::string& cell(int32_t col, int32_t row) const {
        return contains(col, row) ? m_cells[index(col, row)] : noCell();
    }
    bool setCell(int32_t col, int32_t row, std::string text) {
        if (!contains(col, row)) return false;
        m_cells[index(col, row)] = std::move(text);
        return true;
    }
    bool contains(int32_t col, int32_t row) const {
        return col >= 0 && col < m_cols && row >= 0 && row < m_rows;
    }
    // True when the table has the column, in every row.
    bool hasColumn(int32_t col) const { return col >= 0 && col < m_cols; }

    // Changes the size, keeping the cells that stay inside it; new cells are empty.
    void resize(int32_t rows, int32_t cols);
    // Empties every cell of one row.
    void clearRow(int32_t row);

    bool isTitleRow(int32_t row) const { return cell(colNumber, row) == titleMark; }

    // The number held in a cell, or 0 when it is not a decimal integer.
    int32_t cellInt(int32_t col, int32_t row) const;

    bool operator==(const ParamTable&) const = default;

private:
    static const std::string& noCell();
    size_t index(int32_t col, int32_t row) const { return size_t(row) * size_t(m_cols) + size_t(col); }

    int32_t m_rows;
    int32_t m_cols;
    std::vector<std::string> m_cells;  // row after row
};

// A decimal integer as the table and its file hold it: optional blanks around
// it, an optional sign, digits, and nothing else; it must fit 32 bits.
std::optional<int32_t> parseDecimal(std::string_view text);

}  // namespace vorn::remote
