// The verdict on avrdude's probe from any log text and any way the run ended:
// each of the three known lines at most once, in their order, and a failed
// run never passes; the line a failed run is quoted by is one line of it.
#include <cstdint>
#include <string>
#include <string_view>

#include "finalize/avrdude_log.h"

using namespace vorn::finalize;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    ToolOutcome outcome;
    outcome.kind = ToolOutcome::Kind(data[0] % 5);
    outcome.exitCode = int8_t(data[1]);
    outcome.why = "why";
    const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);
    const ProbeVerdict v = judgeProbe(text, outcome);
    if (v.passed && !outcome.succeeded()) __builtin_trap();
    if (v.passed != v.lines.empty()) __builtin_trap();
    const std::string order[] = {probeComLine, probeDeviceLine, probeTimeoutLine};
    int last = -1;
    for (const std::string& line : v.lines) {
        for (int i = 0; i < 3; ++i) {
            if (line != order[i]) continue;
            if (i <= last) __builtin_trap();
            last = i;
        }
    }
    if (describeOutcome(outcome).empty()) __builtin_trap();
    // The quoted line is one trimmed line of the output.
    const std::string quoted = firstErrorLine(text);
    if (quoted.find_first_of("\r\n") != std::string::npos) __builtin_trap();
    if (!quoted.empty() && (quoted.front() == ' ' || quoted.back() == ' ')) __builtin_trap();
    if (text.find(quoted) == std::string_view::npos) __builtin_trap();
    return 0;
}
