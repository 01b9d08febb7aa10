// How long Find (Ctrl+F) in the tester takes on a large parameter table.
// A generated table of 100,000 rows (title rows, texts as in the default
// table) is searched as the window searches on every key and on Enter: the
// next matching row from the current one and its place among all matches
// ("n of m"), in one pass over the rows. Timed: a parameter number held only by the last row, a
// text held only by the last row, and a query no row holds (every row is looked at). The goal: the
// slowest search stays under 50 ms, half the pause at which a typist feels the window lag.
//
// Run: build/bin/bench_find [rows]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/goal_line.h"
#include "remote/param_find.h"

using namespace vorn::remote;

namespace {

constexpr double goalMs = 50;
constexpr int repeats = 30;

ParamTable generate(int32_t rows) {
    ParamTable t(rows, 5);
    t.setCell(colNumber, 0, "Param");
    t.setCell(colText, 0, "Description");
    for (int32_t r = 1; r < rows; ++r) {
        if (r % 20 == 1) {
            t.setCell(colNumber, r, "#");
            t.setCell(colText, r, "Group " + std::to_string(r / 20) + " \"settings\"");
            continue;
        }
        t.setCell(colNumber, r, std::to_string(400 + r));
        t.setCell(colText, r, "Upper drawbar 5 1/3' of group " + std::to_string(r / 20));
        t.setCell(colValue, r, std::to_string(r % 126));
    }
    t.setCell(colText, rows - 1, "Leslie horn Speed");
    return t;
}

// The window's search: the next row from row 1, with its "n of m".
double searchMs(const ParamTable& t, const std::string& query, bool& found) {
    const auto t0 = std::chrono::steady_clock::now();
    const ParamFind find(query);
    const auto hit = find.next(t, 1, true);
    found = hit.has_value();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
    const int32_t rows = argc > 1 ? std::max(3, std::atoi(argv[1])) : 100'000;
    const ParamTable table = generate(rows);
    struct Search {
        const char* name;
        std::string query;
        bool shouldFind;
    };
    const Search searches[] = {
        {"number of the last row", std::to_string(400 + rows - 1), true},
        {"text of the last row", "leslie HORN", true},
        {"text no row holds", "reverb tail", false},
    };
    bool allMet = true;
    double worst = 0;
    std::printf("bench_find: %d rows, %d searches each\n", rows, repeats);
    for (const Search& s : searches) {
        std::vector<double> ms;
        bool found = false;
        for (int i = 0; i < repeats; ++i) ms.push_back(searchMs(table, s.query, found));
        if (found != s.shouldFind) {
            std::fprintf(stderr, "bench_find: \"%s\" was %sfound\n", s.query.c_str(),
                         found ? "" : "not ");
            return 1;
        }
        std::sort(ms.begin(), ms.end());
        std::printf("  %-24s median %7.2f ms  slowest %7.2f ms\n", s.name, ms[ms.size() / 2],
                    ms.back());
        worst = std::max(worst, ms.back());
    }
    char value[32];
    std::snprintf(value, sizeof value, "%.2f ms", worst);
    const bool met = worst <= goalMs;
    allMet = allMet && met;
    vorn::bench::printGoal("bench_find", "slowest search, " + std::to_string(rows) + " rows", value, "<= 50 ms",
              met);
    return allMet ? 0 : 1;
}
