#pragma once
// What every benchmark prints for each goal it holds, so that scripts/bench.sh
// can gather one table from all of them. Plain C++: benches of widget-free
// code include it without the link.

#include <cstdio>
#include <string>

namespace vorn::bench {

// The one line per goal that scripts/bench.sh gathers into its table:
//   goal | bench | figure | measured value with unit | goal text | met
// A bar in a field would split it, so it is written as '/'.
inline void printGoal(const std::string& bench, const std::string& figure, const std::string& value,
                      const std::string& goal, bool met) {
    auto field = [](std::string s) {
        for (char& c : s)
            if (c == '|' || c == '\n') c = '/';
        return s;
    };
    std::printf("goal | %s | %s | %s | %s | %s\n", field(bench).c_str(), field(figure).c_str(),
                field(value).c_str(), field(goal).c_str(), met ? "met" : "missed");
    std::fflush(stdout);
}

// printf into a std::string, for the value of a goal line.
template <class... Args>
std::string format(const char* fmt, Args... args) {
    char buf[256];
    std::snprintf(buf, sizeof buf, fmt, args...);
    return buf;
}

}  // namespace vorn::bench
