#pragma once
// The check that a production folder holds every file a production run
// needs. Names and patterns match without regard to letter case, as on the
// file system the production benches started on. No widgets.

#include <string>
#include <string_view>
#include <vector>

#include "finalize/production_folder.h"

namespace vorn::finalize {

// "*" stands for any run of characters, "?" for one; letters match in either
// case.
bool wildcardMatch(std::string_view pattern, std::string_view name);

struct ProductionFileCheck {
    std::vector<std::string> lines;  // console lines, in the order of the checks
    // For each line: the name or pattern that was not found (empty for a
    // line that reports a file found).
    std::vector<std::string> expected;
    int recorded = 0;                // missing files that count as errors
    bool anyMissing = false;
};

// Checks `folder` (with or without a trailing separator) for the ten entries,
// always all ten, in their order. `avrdudeFound`: whether avrdude itself can
// be started (from the folder, else from PATH); avrdude.conf must lie in the
// folder under its exact name, else be the system's (systemAvrdudeConf).
// `systemConf`: the configuration used when the folder has none.
ProductionFileCheck checkProductionFolder(const std::string& folder, bool avrdudeFound,
                                          const std::string& systemConf = systemAvrdudeConf);

}  // namespace vorn::finalize
