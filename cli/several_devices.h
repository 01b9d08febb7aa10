#pragma once
// One command on several boards at once (several --device options, or
// --all): each board gets a vornctl of its own, this program run again with
// the same line and one --device, all at the same time, each on its own
// link, with its own record. This one shows their lines prefixed by the
// adapter's serial, passes the operator's Ctrl-C on to every one, and ends
// with one summary line per board and the worst of their exit statuses.
//
// Separate processes rather than threads: a board's run is then exactly a
// single-board run (the bytes and pauses on the wire, the record, the exit
// status), a board that hangs or crashes takes no other with it, and four
// processes side by side already reach one board's time.

#include <string>
#include <vector>

#include "cli/command_line.h"

namespace vorn::cli {

// Whether `line` asks for more than one adapter: --device more than once,
// or --all.
bool namesSeveralDevices(const CommandLine& line);
// True in a board's own run, started by a run on several boards (its
// siblings work in the same folders at the same time).
bool isBoardRun();

// The worse of two exit statuses: an interrupted run (130) before all; then
// what stops the whole station (1 a fault of the program, 2 usage, 7 a file)
// before what concerns one board's link (3 no adapter, 5 the adapter), before
// what the board did (9 programming, 6 a wrong answer, 4 no answer, 8 other
// values than the table), before 0.
int worseExit(int a, int b);

// One board's line for the operator: control bytes as \xHH, so that nothing
// a board or a program sent can steer the terminal; text in UTF-8 stays.
std::string shownLine(const std::string& bytes);

struct DeviceRun {
    std::string serial;
    std::vector<std::string> words;  // its own command line (without the program's name)
};

// The command line of each board's own run, in the order given: `words` (the
// whole line as given) without --device and --all, with --device SERIAL,
// and with the board's own programmer port and trace file. Throws
// CliError(ExitUsage) for a line that cannot run on these boards at once: a
// device named twice, --all with --device or --index, a command that needs
// no board, two boards on one programmer port, a port missing for a board,
// prompts without --yes.
std::vector<DeviceRun> planDeviceRuns(const std::vector<std::string>& words,
                                      const CommandLine& line, const CommandParser& parser,
                                      const std::vector<std::string>& serials);

// Runs the command of `line` on each board named (with --all: each adapter
// the driver lists) and answers the worst exit status. `program` is argv[0].
int runOnEachDevice(const std::string& program, const std::vector<std::string>& words,
                    const CommandLine& line, const CommandParser& parser);

}  // namespace vorn::cli
