// How long the tester takes to load (and save) a large parameter table.
// A generated table of 100,000 rows of five columns, in the shape the default
// table has (title rows, quoted texts with blanks, every editor kind), is
// written to a temporary file and loaded several times; the best and the
// median load times are printed. The floor: well under one second per load.
//
// Run: build/bin/bench_csv_load [rows]
//
// Prints one "goal | ..." line and exits 1 when the goal is missed.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "remote/param_table_csv.h"

using namespace vorn::remote;
namespace fs = std::filesystem;

namespace {

ParamTable generate(int32_t rows) {
    static const char* const kinds[] = {"Scroll", "DropDwn", "Button", "Bits", "None"};
    ParamTable t(rows, 5);
    t.setCell(0, 0, "Param");
    t.setCell(1, 0, "Description");
    t.setCell(2, 0, "Value");
    t.setCell(3, 0, "Editor");
    t.setCell(4, 0, "Max");
    for (int32_t r = 1; r < rows; ++r) {
        if (r % 20 == 1) {
            t.setCell(0, r, "#");
            t.setCell(1, r, "Group " + std::to_string(r / 20) + " \"settings\"");
            continue;
        }
        t.setCell(0, r, std::to_string(400 + r));
        t.setCell(1, r, "Upper drawbar 5 1/3' of group " + std::to_string(r / 20));
        t.setCell(2, r, std::to_string(r % 126));
        t.setCell(3, r, kinds[r % 5]);
        t.setCell(4, r, "125");
    }
    return t;
}

double secondsOf(auto&& fn) {
    const auto t0 = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
    const int32_t rows = argc > 1 ? std::max(2, std::atoi(argv[1])) : 100'000;
    const fs::path file = fs::temp_directory_path() / ("bench_csv_load_" + std::to_string(rows) + ".csv");
    const ParamTable table = generate(rows);

    const double saveS = secondsOf([&] { saveTableFile(table, file.string()); });
    std::vector<double> loads;
    for (int i = 0; i < 7; ++i) {
        ParamTable loaded;
        loads.push_back(secondsOf([&] { loaded = loadTableFile(file.string()); }));
        if (loaded.rowCount() != rows || loaded.cell(1, 2) != table.cell(1, 2)) {
            std::fprintf(stderr, "bench_csv_load: the table did not load back as written\n");
            return 1;
        }
    }
    std::sort(loads.begin(), loads.end());
    const auto bytes = fs::file_size(file);
    fs::remove(file);

    std::printf("bench_csv_load: %d rows x 5 columns, %.1f MiB\n", rows, double(bytes) / (1024.0 * 1024.0));
    std::printf("  save            %8.1f ms\n", saveS * 1e3);
    std::printf("  load best       %8.1f ms\n", loads.front() * 1e3);
    const double median = loads[loads.size() / 2];
    std::printf("  load median     %8.1f ms\n", median * 1e3);
    vorn::bench::printGoal("bench_csv_load",
                           "load a table of " + std::to_string(rows) + " rows, median of 7",
                           vorn::bench::format("%.1f ms", median * 1e3), "< 1000 ms", median < 1.0);
    return median < 1.0 ? 0 : 1;
}
