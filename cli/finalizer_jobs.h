#pragma once
// The finalizer's board jobs on the command line: the readout and the
// commands the board answers with printed lines.

#include <string>

#include "session.h"

namespace vorn::cli {

struct BoardInfo {
    double firmware = 0;
    std::string firmwareText;  // cut from "254?" after the comma
    std::string fpga;          // cut from "3?" after the bracket
    bool fpgaBlank = false;    // 00000000 or FFFFFFFF: no configuration loaded
    int scanCore = -1;         // "1240?", not asked when the FPGA is blank

    std::string firmwareVersion() const;  // 3.62
    std::string scanCoreName() const;
    std::string summary() const;
    RunRecord::Fields fields() const;
    // The finalizer's warnings, on stderr: old firmware, FPGA not configured.
    void warn() const;
};

// Waits for the board (step "ready wait") and reads its versions (step
// "readout WHEN").
BoardInfo readBoardInfo(Session& s, const std::string& when);

// Sends `command` and prints the board's lines up to one beginning with "#".
void runPrintedCommand(Session& s, const std::string& command, int32_t timeoutMs);

}  // namespace vorn::cli
