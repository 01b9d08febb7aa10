/*
 * Derives the mark a row shows from its stored mark and the table's own cells, counts shown marks,
 * maps set replies to marks, and matches rows between tables by the number parsed from column 0.
 * shown() reads the table on each call, so editing a value or a limit changes the shown mark
 * alone.
 */
#include "remote/param_sync.h"

#include <unordered_map>

#include "link/vorn_com.h"

namespace vorn::remote {

bool valueOutOfRange(const ParamTable& table, int32_t row) {
    // Needs column 4 and a kind of exactly "Scroll"; a limit that is not a number counts as 0.
    // Example: limit "10" flags the values "12" and "-1" but not "10"; a value that is not a
    // number is never flagged.
    if (table.colCount() <= colLimit || table.cell(colKind, row) != "Scroll") return false;
    const auto value = parseDecimal(table.cell(colValue, row));
    if (!value) return false;
    return *value < 0 || *value > table.cellInt(colLimit, row);
}

void ParamSync::reset(int32_t rows, SyncMark mark) { m_marks.assign(size_t(std::max(rows, 0)), mark); }

void ParamSync::resize(int32_t rows) { m_marks.resize(size_t(std::max(rows, 0)), SyncMark::None); }

SyncMark ParamSync::shown(const ParamTable& table, int32_t row) const {
    // The header row 0 and title rows never show a mark; stored() answers None for rows beyond the
    // mark vector.
    if (row <= 0 || row >= table.rowCount() || table.isTitleRow(row)) return SyncMark::None;
    const SyncMark mark = stored(row);
    // The order sets precedence: a stored failure outranks an "(Error!)" text, which outranks out
    // of range, which hides Changed or OnBoard.
    if (mark == SyncMark::Failed) return mark;
    if (table.colCount() > colValue && table.cell(colValue, row) == "(Error!)") return SyncMark::Failed;
    if (valueOutOfRange(table, row)) return SyncMark::OutOfRange;
    return mark;
}

SyncCounts ParamSync::count(const ParamTable& table) const {
    SyncCounts c;
    for (int32_t r = 1; r < table.rowCount(); ++r) {
        switch (shown(table, r)) {
            case SyncMark::OnBoard: ++c.onBoard; break;
            case SyncMark::Changed: ++c.changed; break;
            case SyncMark::Failed: ++c.failed; break;
            case SyncMark::OutOfRange: ++c.outOfRange; break;
            case SyncMark::None: break;
        }
    }
    return c;
}

const char* syncMarkName(SyncMark mark) {
    switch (mark) {
        case SyncMark::OnBoard: return "on board";
        case SyncMark::Changed: return "changed here";
        case SyncMark::Failed: return "failed";
        case SyncMark::OutOfRange: return "out of range";
        case SyncMark::None: break;
    }
    return "";
}

SyncMark markForSetReply(const std::string& reply) {
    // Only the timeout reply counts as failed; any other reply, even one refusing the line, marks
    // the row on board.
    return reply == vorn::timeoutReply ? SyncMark::Failed : SyncMark::OnBoard;
}

SyncMark markForSetReply(const std::string& reply, int32_t number) {
    return vorn::replyNames(reply, number) ? SyncMark::OnBoard : SyncMark::Failed;
}

bool sameValueText(const std::string& a, const std::string& b) {
    if (a == b) return true;
    const auto x = parseDecimal(a), y = parseDecimal(b);
    // Texts match when both parse to the same integer, so "7", " 7", "+7" and "07" are one value;
    // any other texts must match byte for byte.
    return x && y && *x == *y;
}

std::vector<int32_t> rowsChangedFrom(const ParamTable& current, const ParamTable& baseline) {
    // The baseline's values of each parameter number, in row order.
    std::unordered_map<int32_t, std::vector<std::string>> before;
    const bool baselineHasValues = baseline.colCount() > colValue;
    for (int32_t r = 1; r < baseline.rowCount(); ++r) {
        if (baseline.isTitleRow(r)) continue;
        const auto n = parseDecimal(baseline.cell(colNumber, r));
        if (!n) continue;
        before[*n].push_back(baselineHasValues ? baseline.cell(colValue, r) : "");
    }
    std::unordered_map<int32_t, size_t> seen;
    std::vector<int32_t> rows;
    for (int32_t r = 1; r < current.rowCount(); ++r) {
        if (current.isTitleRow(r)) continue;
        const auto n = parseDecimal(current.cell(colNumber, r));
        const std::string value = current.colCount() > colValue ? current.cell(colValue, r) : "";
        // A row without a parameter number has no counterpart and is always listed.
        if (!n) {
            rows.push_back(r);
            continue;
        }
        // k is this row's occurrence of its number: baseline 1001 rows valued "3","4" against
        // current 1001 rows "3","5","6" list the second (value differs) and the third (no
        // counterpart).
        const size_t k = seen[*n]++;
        const auto was = before.find(*n);
        if (was == before.end() || k >= was->second.size() || !sameValueText(was->second[k], value))
            rows.push_back(r);
    }
    return rows;
}

std::vector<RepeatedNumber> repeatedNumbers(const ParamTable& table) {
    std::unordered_map<int32_t, size_t> at;
    std::vector<RepeatedNumber> all;
    for (int32_t r = 1; r < table.rowCount(); ++r) {
        if (table.isTitleRow(r)) continue;
        const auto n = parseDecimal(table.cell(colNumber, r));
        if (!n) continue;
        // emplace keeps the first index for a number, so groups stay in the order of their first
        // row.
        const auto [it, fresh] = at.emplace(*n, all.size());
        if (fresh) all.push_back({*n, {}});
        all[it->second].rows.push_back(r);
    }
    std::vector<RepeatedNumber> repeated;
    for (auto& e : all)
        if (e.rows.size() > 1) repeated.push_back(std::move(e));
    return repeated;
}

std::vector<std::string> describeRepeatedNumbers(const ParamTable& table) {
    std::vector<std::string> lines;
    for (const RepeatedNumber& e : repeatedNumbers(table)) {
        std::string rows;
        for (size_t i = 0; i < e.rows.size(); ++i) {
            // A comma goes between entries and " and " before the last: rows {2, 5, 7} become "2,
            // 5 and 7", two rows "2 and 5".
            if (i) rows += i + 1 == e.rows.size() ? " and " : ", ";
            rows += std::to_string(e.rows[i]);
        }
        lines.push_back("parameter " + std::to_string(e.number) + " is in rows " + rows);
    }
    return lines;
}

}  // namespace vorn::remote
