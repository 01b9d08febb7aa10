#pragma once
// Find in the parameter table (Ctrl+F in the tester): a row matches a query
// when its parameter number is the number typed, or when its text (column 1)
// holds what was typed, in any case. No widgets, so a bench can time it on a
// table of any size.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "remote/param_table.h"

namespace vorn::remote {

struct FindHit {
    int32_t row = 0;
    // The column that matched: colNumber or colText.
    int32_t col = colNumber;
    // The hit is match number `index` (from 1) of `total` in the table.
    int32_t index = 0;
    int32_t total = 0;
};

class ParamFind {
  public:
    // `query` is UTF-8 as typed; blanks around it do not count.
    explicit ParamFind(std::string_view query);

    bool empty() const { return m_folded.empty(); }
    // The column of `row` that matches, or nothing.
    std::optional<int32_t> match(const ParamTable& table, int32_t row) const;
    // The first matching row after `from` (before it, with `forward` false),
    // going round the table's end; `from` itself is looked at last. Row 0,
    // the header, is never found. The rows are looked at once for both the
    // hit and its place among all matches.
    std::optional<FindHit> next(const ParamTable& table, int32_t from, bool forward) const;

  private:
    std::string m_folded;             // the query, case folded
    std::optional<int32_t> m_number;  // the query as a parameter number
};

// `text` with the letters of ASCII and of Latin-1 (as UTF-8) in lower case;
// every other byte as it is.
std::string foldCase(std::string_view text);

}  // namespace vorn::remote
