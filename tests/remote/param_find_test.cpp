// Find in the parameter table: which rows a query finds, in which order, and
// going round the table's ends.

#include <gtest/gtest.h>

#include "remote/param_find.h"

namespace vorn::remote {
namespace {

// Header, then: 900 "Perc ON", title "Drawbars", 901 "Drawbar 16'",
// 1001 "Äußere Lage", 9000 "perc decay", 0901 "Copy of 901".
ParamTable table() {
    // Pair i becomes table row i + 1, below the header on row 0; the number "#" makes row 2 a
    // title row.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"900", "Perc ON"},      {"#", "Drawbars"},      {"901", "Drawbar 16'"},
        {"1001", "Äußere Lage"}, {"9000", "perc decay"}, {" 901", "Copy of 901"}};
    // Six rows plus the header give 7 rows, in 5 columns.
    ParamTable t(int32_t(rows.size()) + 1, 5);
    t.setCell(colNumber, 0, "900");  // the header is never found
    // The header's text would match "perc", yet the cases below find only rows 1 and 5.
    t.setCell(colText, 0, "Perc");
    for (size_t i = 0; i < rows.size(); ++i) {
        t.setCell(colNumber, int32_t(i) + 1, rows[i].first);
        t.setCell(colText, int32_t(i) + 1, rows[i].second);
    }
    return t;
}

TEST(ParamFind, FindsByNumberOrTextInAnyCaseAndGoesRound) {
    const ParamTable t = table();
    struct Case {
        const char* name;
        const char* query;
        int32_t from;
        bool forward;
        int32_t row;  // 0: none
        int32_t col;
    } cases[] = {
        {"NumberIsTheWholeNumber", "900", 0, true, 1, colNumber},
        {"NumberWithBlanksAroundIt", " 901 ", 1, true, 3, colNumber},
        {"NumberAlsoInTheText", "901", 3, true, 6, colNumber},
        {"TextInAnyCase", "PERC", 1, true, 5, colText},
        {"TitleRowsByTheirText", "drawbars", 0, true, 2, colText},
        {"LatinLettersFolded", "äUSSERE", 0, true, 0, 0},
        {"LatinUpperFolded", "äuß", 0, true, 4, colText},
        {"ForwardGoesRoundTheEnd", "perc", 5, true, 1, colText},
        {"BackwardGoesRoundTheStart", "perc", 1, false, 5, colText},
        {"BackwardWithoutACurrentRowStartsAtTheEnd", "901", 0, false, 6, colNumber},
        {"TheRowItselfLast", "decay", 5, true, 5, colText},
        {"Nothing", "reverb", 0, true, 0, 0},
        {"EmptyFindsNothing", "  ", 0, true, 0, 0},
    };
    // Each case starts a fresh search at row from; from 0 means no current row, so a backward
    // search begins at the last row.
    for (const Case& c : cases) {
        const auto hit = ParamFind(c.query).next(t, c.from, c.forward);
        if (c.row == 0) {
            // gtest builds this message only when the check fails, so hit is never empty when it
            // is read here.
            EXPECT_FALSE(hit) << c.name << " found row " << hit->row;
            continue;
        }
        // ASSERT ends the whole test, skipping the remaining cases, so the next two lines never
        // read an empty hit.
        ASSERT_TRUE(hit) << c.name;
        EXPECT_EQ(hit->row, c.row) << c.name;
        EXPECT_EQ(hit->col, c.col) << c.name;
    }
    // "perc" matches rows 1 and 5; going forward from row 1 finds row 5, the second of the two
    // matches.
    const auto second = ParamFind("perc").next(t, 1, true);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->index, 2);
    EXPECT_EQ(second->total, 2);
}

}  // namespace
}  // namespace vorn::remote
