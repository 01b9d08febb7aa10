/*
 * Checks a production folder for the files a run needs and turns the result into console lines.
 * fileNames lists the folder once, sorted, and checkProductionFolder matches its checks against
 * that list in a fixed order through the case-blind wildcardMatch. Each check adds one line and
 * one expected entry, so the two vectors stay the same length.
 */
#include "finalize/production_files.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

namespace vorn::finalize {

namespace {
namespace fs = std::filesystem;

// The cast keeps std::tolower defined for bytes above 127.
char lower(char c) { return char(std::tolower(static_cast<unsigned char>(c))); }

// The names of the folder's files (not folders), in a fixed order so that
// "the first match" is the same on every system.
std::vector<std::string> fileNames(const std::string& folder) {
    std::vector<std::string> names;
    // A folder that cannot be read ends the listing early; an empty list makes every check report
    // its file missing.
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        if (it->is_directory(typeError)) continue;
        names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The entries that write nothing when present: "Missing file NAME" and
// whether a missing one counts in the tally.
struct NamedEntry {
    const char* name;
    bool recorded;
};
constexpr NamedEntry namedEntries[] = {
    {"dsp_rev.bin", false},       {"vorn_midi.dat", true},      {"fir_coeff.dat", true},
    {"taper_levels1.dat", false}, {"taper_levels2.dat", true}, {"taper_levels3.dat", true},
    {"taper_levels4.dat", true},
};
}  // namespace

bool wildcardMatch(std::string_view pattern, std::string_view name) {
    size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || lower(pattern[p]) == lower(name[n]))) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (starP != std::string_view::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

ProductionFileCheck checkProductionFolder(const std::string& folder, bool avrdudeFound,
                                          const std::string& systemConf) {
    const std::vector<std::string> names = fileNames(folder);
    auto firstMatch = [&](std::string_view pattern) -> const std::string* {
        for (const std::string& n : names)
            if (wildcardMatch(pattern, n)) return &n;
        return nullptr;
    };
    ProductionFileCheck c;
    auto found = [&](std::string line) {
        c.lines.push_back(std::move(line));
        c.expected.emplace_back();
    };
    auto missing = [&](std::string line, bool recorded, std::string expected) {
        c.lines.push_back(std::move(line));
        c.expected.push_back(std::move(expected));
        c.anyMissing = true;
        if (recorded) ++c.recorded;
    };

    if (const std::string* bit = firstMatch("fpga_*.bit"))
        found("Found FPGA BIT file: " + *bit);
    else
        missing("##### Error: Missing FPGA file", true, "fpga_*.bit");

    if (firstMatch("vorn*.hex"))
        found("Found firmware HEX file(s)");
    else
        missing("##### Error: Missing firmware HEX file(s)", true, "vorn*.hex");

    std::error_code ec, systemError;
    // avrdude.conf in the folder is looked for under that exact name, not case-blind; the system
    // one counts only when its path is not empty.
    const bool conf = fs::is_regular_file(fs::path(folder) / "avrdude.conf", ec) ||
                      (!systemConf.empty() && fs::is_regular_file(systemConf, systemError));
    // Both causes share one line; expected names whichever is missing, or both.
    if (!avrdudeFound || !conf)
        missing("##### Error: Missing file AVRdude.exe", true,
                !avrdudeFound && !conf ? "avrdude and avrdude.conf"
                : !avrdudeFound        ? "avrdude"
                                       : "avrdude.conf");

    // Names without wildcards still match case-blind; a missing entry whose recorded is false sets
    // anyMissing without counting.
    for (const NamedEntry& e : namedEntries)
        if (!firstMatch(e.name))
            missing(std::string("##### Error: Missing file ") + e.name, e.recorded, e.name);
    return c;
}

}  // namespace vorn::finalize
