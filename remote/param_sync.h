#pragma once
// What the tester knows about each parameter row's value compared with the
// board: read from it or acknowledged by it, changed here and not yet sent,
// failed, or outside the range its slider allows. Kept beside the table by the
// grid model, without widgets, so the window, vornctl and the tests share the
// rules.

#include <cstdint>
#include <string>
#include <vector>

#include "remote/param_table.h"

namespace vorn::remote {

enum class SyncMark : uint8_t {
    None,        // title rows, and rows nothing is known of
    OnBoard,     // read from the board, or a set it acknowledged
    Changed,     // typed, loaded from a file, or edited while not connected
    Failed,      // "(Error!)" from a read, or a set that got no acknowledgement
    OutOfRange,  // a "Scroll" row whose value lies outside 0 to its limit
};

// True for a "Scroll" row whose value is a number outside 0 to the limit in
// column 4 (the slider editor could never show it; the board may refuse it).
bool valueOutOfRange(const ParamTable& table, int32_t row);

struct SyncCounts {
    int32_t onBoard = 0;
    int32_t changed = 0;
    int32_t failed = 0;
    int32_t outOfRange = 0;
    bool operator==(const SyncCounts&) const = default;
};

// One mark per table row, as the last exchange or edit left it. The mark
// shown adds what the table itself says: title rows have none, a failed row
// stays failed, and a value out of its range says so before anything else.
class ParamSync {
  public:
    // Every row of a table of `rows` rows gets `mark`.
    void reset(int32_t rows, SyncMark mark);
    void resize(int32_t rows);
    int32_t rowCount() const { return int32_t(m_marks.size()); }

    SyncMark stored(int32_t row) const {
        return row >= 0 && row < rowCount() ? m_marks[size_t(row)] : SyncMark::None;
    }
    void set(int32_t row, SyncMark mark) {
        if (row >= 0 && row < rowCount()) m_marks[size_t(row)] = mark;
    }

    // All stored marks, row by row (a snapshot for undo).
    const std::vector<SyncMark>& stored() const { return m_marks; }
    void assign(std::vector<SyncMark> marks) { m_marks = std::move(marks); }

    SyncMark shown(const ParamTable& table, int32_t row) const;
    SyncCounts count(const ParamTable& table) const;

  private:
    std::vector<SyncMark> m_marks;
};

// The mark's name as the legend and the tooltips use it.
const char* syncMarkName(SyncMark mark);

// The mark a set line earns from its reply: acknowledged or not.
SyncMark markForSetReply(const std::string& reply);
// The same for a set of parameter `number`: only a reply naming it
// acknowledges it ("?? ..." is the board refusing the line).
SyncMark markForSetReply(const std::string& reply, int32_t number);

// The parameter rows (title rows skipped) whose number or value differ from
// the baseline table's row for the same parameter number, or that the
// baseline lacks: what "send-changed" sends. A number that appears more than
// once is matched occurrence by occurrence (the second 1001 of one table with
// the second 1001 of the other), so each row is held against its own
// counterpart rather than the first row of that number.
std::vector<int32_t> rowsChangedFrom(const ParamTable& current, const ParamTable& baseline);

// The parameter numbers that more than one row of `table` sets, each with
// its grid rows in order (title rows and rows without a number skipped).
struct RepeatedNumber {
    int32_t number = 0;
    std::vector<int32_t> rows;
};
std::vector<RepeatedNumber> repeatedNumbers(const ParamTable& table);
// One text per repeated number: "parameter 1001 is in rows 2, 5 and 7".
std::vector<std::string> describeRepeatedNumbers(const ParamTable& table);

// Two value texts name the same value ("7" and " 7").
bool sameValueText(const std::string& a, const std::string& b);

}  // namespace vorn::remote
