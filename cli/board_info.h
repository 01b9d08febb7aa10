#pragma once
// The board's versions as vornctl prints and records them, read by the
// finalizer's own readout.

#include <string>

#include "cli/job_face_cli.h"
#include "cli/session.h"

namespace vorn::cli {

struct BoardInfo {
    std::string firmware;      // 3.62
    std::string firmwareText;  // cut from "254?" after the comma
    std::string fpga;          // cut from "3?" after the bracket
    bool fpgaBlank = false;    // 00000000 or FFFFFFFF: no configuration loaded
    int scanCore = -1;         // "1240?", not asked when the FPGA is blank

    std::string scanCoreName() const;
    std::string summary() const;
    RunRecord::Fields fields() const;
};

// The finalizer's readout (the ready wait, "254?", "3?", the ready wait again,
// and the scan core when the FPGA holds a configuration) as the step
// "readout WHEN" ("readout" when WHEN is empty). With `reload` the board reloads first ("RLD").
BoardInfo readBoardInfo(Session& s, CliJobFace& face, const std::string& when,
                        bool reload = false);

// The finalizer's console-reader time-outs from --timeout MS (the whole
// answer) for the commands that print lines.
void applyTimeout(CliJobFace& face, const ParsedArgs& a);
// The --timeout option in milliseconds; a usage CliError when it is none.
uint32_t timeoutOption(const ParsedArgs& a);

}  // namespace vorn::cli
