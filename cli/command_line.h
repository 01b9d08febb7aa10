#pragma once
// vornctl's command line, read by CLI11 from the command table: the program's
// own and the link's options (before or after the command), the command (one
// word, or a group and a word: "table read"), its options and its arguments.
// The help is vornctl's own text, through CLI11's formatter; a bad line is a
// CliError with status 2 in vornctl's words.

#include <memory>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/session.h"

namespace CLI {
class App;
}

namespace vorn::cli {

struct CommandLine {
    enum class Action { Run, Help, Version, SimHelp };
    Action action = Action::Run;
    std::string helpText;              // for Action::Help
    const Command* command = nullptr;  // for Action::Run
    ParsedArgs args;
    GlobalOptions global;
    // Every --device given, in order (global.link.device is the last), and
    // --all: the command runs on each of these adapters at once.
    std::vector<std::string> devices;
    bool allDevices = false;
};

class CommandParser {
  public:
    // `table` outlives the parser and the command lines it reads.
    explicit CommandParser(const std::vector<Command>& table = commands());
    ~CommandParser();
    CommandParser(const CommandParser&) = delete;
    CommandParser& operator=(const CommandParser&) = delete;

    // Reads `args` (without the program's name); one parser reads one line.
    // Throws CliError(ExitUsage) for a line that names no command, an
    // unknown option, a missing value or a wrong number of arguments.
    CommandLine parse(const std::vector<std::string>& args);

    // The parser itself: every command is a subcommand (groups hold theirs),
    // its options and "ARGS" its positional arguments.
    const CLI::App& app() const;
    // The table's command a subcommand of app() stands for; null for a group.
    const Command* commandOf(const CLI::App* sub) const;

  private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// One command's options and arguments, read as vornctl reads them after the
// command's words (for tests of the argument rules).
ParsedArgs parseArgs(const std::vector<std::string>& words, const std::vector<OptionSpec>& options,
                     size_t minPositional, size_t maxPositional, const std::string& command);

}  // namespace vorn::cli
