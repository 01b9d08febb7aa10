/*
 * Implements the table's storage as one row-major vector of cell texts, and the strict decimal
 * parser that counts, parameter numbers and values all go through.
 */
#include "remote/param_table.h"

#include <algorithm>

namespace vorn::remote {

ParamTable::ParamTable(int32_t rows, int32_t cols)
    : m_rows(rows), m_cols(cols), m_cells(size_t(rows) * size_t(cols)) {}

// A static empty string lets cell() return a reference for cells outside the table.
const std::string& ParamTable::noCell() {
    static const std::string empty;
    return empty;
}

void ParamTable::resize(int32_t rows, int32_t cols) {
    if (rows == m_rows && cols == m_cols) return;
    // The new vector strides by the new column count; moving the overlapping top-left block keeps
    // each cell at its (col, row): 3x5 to 2x7 keeps rows 0-1, columns 0-4.
    std::vector<std::string> cells(size_t(rows) * size_t(cols));
    const int32_t keepRows = std::min(rows, m_rows);
    const int32_t keepCols = std::min(cols, m_cols);
    for (int32_t r = 0; r < keepRows; ++r)
        for (int32_t c = 0; c < keepCols; ++c)
            cells[size_t(r) * size_t(cols) + size_t(c)] = std::move(m_cells[index(c, r)]);
    m_cells = std::move(cells);
    m_rows = rows;
    m_cols = cols;
}

void ParamTable::clearRow(int32_t row) {
    if (row < 0 || row >= m_rows) return;
    for (int32_t c = 0; c < m_cols; ++c) m_cells[index(c, row)].clear();
}

int32_t ParamTable::cellInt(int32_t col, int32_t row) const {
    return parseDecimal(cell(col, row)).value_or(0);
}

namespace {
bool isBlank(char ch) {
    const auto u = static_cast<unsigned char>(ch);
    // Bytes 1 to 32 are blanks: spaces, tabs and line breaks, but not NUL.
    return u >= 1 && u <= 32;
}
}  // namespace

std::optional<int32_t> parseDecimal(std::string_view text) {
    size_t b = 0, e = text.size();
    while (b < e && isBlank(text[b])) ++b;
    while (e > b && isBlank(text[e - 1])) --e;
    if (b == e) return std::nullopt;
    bool negative = false;
    if (text[b] == '+' || text[b] == '-') {
        negative = text[b] == '-';
        ++b;
    }
    if (b == e) return std::nullopt;
    int64_t v = 0;
    for (size_t i = b; i < e; ++i) {
        const char ch = text[i];
        if (ch < '0' || ch > '9') return std::nullopt;
        v = v * 10 + (ch - '0');
        // Stops before int64 could overflow yet still admits 2147483648, the magnitude of
        // INT32_MIN; the check after the sign then accepts "-2147483648" and refuses "2147483648".
        if (v > int64_t(INT32_MAX) + 1) return std::nullopt;
    }
    if (negative) v = -v;
    if (v > INT32_MAX || v < INT32_MIN) return std::nullopt;
    return static_cast<int32_t>(v);
}

}  // namespace vorn::remote
