#pragma once
// vornctl's commands: their words, help texts, options and the functions that
// run them. Each run function answers the exit status or throws CliError.

#include <optional>
#include <string>
#include <vector>

#include "cli/session.h"

namespace vorn::cli {

struct Command {
    std::vector<std::string> words;  // {"table", "read"}
    std::string synopsis;            // arguments after the words
    std::string summary;             // one line for the overview
    std::string help;                // what it does, its options, its exit status
    std::vector<OptionSpec> options;
    size_t minArgs = 0, maxArgs = 0;
    bool needsDriver = true;
    int (*run)(Session&, const ParsedArgs&) = nullptr;

    std::string name() const;  // "table read"
};

const std::vector<Command>& commands();

// What a command counts as in the production log: a board it finishes
// (upload, fpga-update, finalize, avr, production), a check of one (the
// other commands that talk to a board), or nullopt for those that touch no
// board and leave no record (adapters, report, table normalize).
std::optional<finalize::Counts> recordCounts(const Command& c);

// The program's --help, and a command's (or a group's, like "table").
std::string programHelp();
std::string commandHelp(const Command& c);
std::string groupHelp(const std::string& group);

int runAdapters(Session& s, const ParsedArgs& a);
int runReady(Session& s, const ParsedArgs& a);
int runSend(Session& s, const ParsedArgs& a);
int runQuery(Session& s, const ParsedArgs& a);
int runSet(Session& s, const ParsedArgs& a);
int runTableRead(Session& s, const ParsedArgs& a);
int runTableSend(Session& s, const ParsedArgs& a);
int runTableNormalize(Session& s, const ParsedArgs& a);
int runTableCompare(Session& s, const ParsedArgs& a);
int runTableSendChanged(Session& s, const ParsedArgs& a);
int runUpload(Session& s, const ParsedArgs& a);
int runInfo(Session& s, const ParsedArgs& a);
int runFpgaUpdate(Session& s, const ParsedArgs& a);
int runTestPort(Session& s, const ParsedArgs& a);
int runFinalize(Session& s, const ParsedArgs& a);
int runAvrIsp(Session& s, const ParsedArgs& a);
int runAvrBootloader(Session& s, const ParsedArgs& a);
int runProduction(Session& s, const ParsedArgs& a);
int runReport(Session& s, const ParsedArgs& a);

// ---- shared by the commands ------------------------------------------------------------

// Writes a line to stdout at once (a station reads the output as it comes).
void printLine(const std::string& utf8);

// Waits for the board to answer "253?" (recorded as the step "ready wait");
// throws ExitTimeout, ExitDevice or ExitCancelled when it does not. With
// `pauseAfterReady` false the windows' pause after the ready reply is left
// out, for a command whose next exchange needs none.
std::string requireReady(Session& s, bool pauseAfterReady = true);

}  // namespace vorn::cli
