/*
 * Builds a CLI11 parser from the command table and turns one argument vector into a CommandLine.
 * The constructor registers the program's and the link's options on the root, then adds one
 * subcommand per command, creating shared group subcommands for multi-word commands. It maps every
 * subcommand to its Command, or to null for a group; the help formatter and parse() both use that
 * map. parse() splits off the words after "--", lets CLI11 read the rest, finds the deepest chosen
 * subcommand, and either returns ParsedArgs or throws CliError(ExitUsage) in vornctl's words.
 * parseArgs wraps a one-command table so the same rules can be tested alone.
 */
#include "cli/command_line.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <map>

#include "link/link_options_cli.h"

namespace vorn::cli {

namespace {

// The option name under which each command collects its positional arguments; parse() reads them
// back by this name.
const char* const positionalName = "ARGS";

// vornctl's own help texts in place of CLI11's generated ones.
class HelpText : public CLI::FormatterBase {
  public:
    HelpText(const std::map<const CLI::App*, const Command*>& commandOf, const CLI::App* root)
        : m_commandOf(commandOf), m_root(root) {}
    // Picks the text by what the app is: the root gets programHelp, a subcommand mapped to a
    // Command gets commandHelp, and anything else, such as a group mapped to null, gets groupHelp
    // by its name.
    std::string make_help(const CLI::App* app, std::string, CLI::AppFormatMode) const override {
        if (app == m_root) return programHelp();
        const auto it = m_commandOf.find(app);
        if (it != m_commandOf.end() && it->second) return commandHelp(*it->second);
        return groupHelp(app->get_name());
    }

  private:
    // Held by reference to Impl's map, which is filled after the formatter is installed, so
    // commands added later are still found.
    const std::map<const CLI::App*, const Command*>& m_commandOf;
    const CLI::App* m_root;
};

std::string optionName(const std::string& word) {
    // Strips an attached value, so "--core=3" gives "--core"; a word without '=' comes back whole,
    // because find gives npos and substr then takes everything.
    return word.substr(0, word.find('='));
}

}  // namespace

// Impl owns both the root app and the map the formatter refers to, so the two live and die
// together; table is referenced, not copied.
struct CommandParser::Impl {
    explicit Impl(const std::vector<Command>& t) : table(t) {}
    const std::vector<Command>& table;
    CLI::App root{"", "vornctl"};
    std::map<const CLI::App*, const Command*> commandOf;
    GlobalOptions global;
    // --index is kept as text and converted only in parse(), after the command and its arguments
    // have passed their checks.
    std::string indexText;
    bool version = false;
    bool allDevices = false;
};

CommandParser::CommandParser(const std::vector<Command>& table) : d(std::make_unique<Impl>(table)) {
    CLI::App& root = d->root;
    root.formatter(std::make_shared<HelpText>(d->commandOf, &root));
    root.set_help_flag("-h,--help");
    // Unknown words are kept rather than thrown at once, so that parse() can
    // tell an unknown command from a misplaced or unknown option.
    root.allow_extras();
    // One command a run: a later word that names a command is an argument.
    root.require_subcommand(0, 1);

    // With TakeLast a repeated option keeps its last value, so "--record a --record b" records to
    // b.
    const auto last = CLI::MultiOptionPolicy::TakeLast;
    addLinkOptions(root, d->global.link);
    root.add_option("--index", d->indexText, "the adapter's row")->multi_option_policy(last);
    root.add_option("--record", d->global.recordFile, "append a JSON record of the run")
        ->multi_option_policy(last);
    root.add_flag("--virtual-time", d->global.virtualTime, "the simulated board in virtual time");
    root.add_flag("--prompt-firmware", d->global.promptFirmware, "answers end with \">\"");
    root.add_flag("--version", d->version, "the program's version");
    root.add_flag("--all", d->allDevices, "the command on every adapter at once");
    for (auto* o : root.get_options()) o->disable_flag_override();

    // For a command such as "table read", every word but the last names a group. A group already
    // added under the same parent is reused, so "table read" and "table write" share one "table"
    // subcommand.
    for (const Command& c : d->table) {
        CLI::App* parent = &root;
        for (size_t i = 0; i + 1 < c.words.size(); ++i) {
            CLI::App* group = nullptr;
            for (CLI::App* s : parent->get_subcommands({}))
                if (s->get_name() == c.words[i]) group = s;
            if (!group) {
                group = parent->add_subcommand(c.words[i]);
                // Groups fall through so that program options written after the group word still
                // reach the root; mapping a group to null is how commandOf and parse() tell it
                // from a command.
                group->fallthrough();
                group->require_subcommand(0, 1);
                d->commandOf[group] = nullptr;
            }
            parent = group;
        }
        CLI::App* sub = parent->add_subcommand(c.words.back(), c.summary);
        // The program's options may follow the command.
        sub->fallthrough();
        d->commandOf[sub] = &c;
        for (const OptionSpec& o : c.options) {
            // Options with a value also keep the last of repeated values; the others become flags.
            CLI::Option* opt = o.takesValue ? sub->add_option(o.name)->multi_option_policy(last)
                                            : sub->add_flag(o.name);
            opt->disable_flag_override();
        }
        // ARGS accepts any number of words, from zero up to CLI11's vector limit; parse() enforces
        // each command's own minimum and maximum afterwards.
        sub->add_option(positionalName)
            ->expected(0, CLI::detail::expected_max_vector_size)
            ->allow_extra_args();
    }
    // The first driver program's verb.
    for (CLI::App* sub : root.get_subcommands({}))
        if (sub->get_name() == "adapters") sub->alias("list");
}

CommandParser::~CommandParser() = default;

const CLI::App& CommandParser::app() const {
    return d->root;
}

// Null both for a group and for any app not in the map, such as the root.
const Command* CommandParser::commandOf(const CLI::App* sub) const {
    const auto it = d->commandOf.find(sub);
    return it == d->commandOf.end() ? nullptr : it->second;
}

CommandLine CommandParser::parse(const std::vector<std::string>& args) {
    // "--" hands everything after it to the command as its arguments.
    const auto end = std::find(args.begin(), args.end(), std::string("--"));
    // CLI11's vector parse reads its words in reverse order, so only the part before "--" is
    // reversed. For example, {"x","f","--","-y"} gives words {"f","x"} and afterEnd {"-y"}.
    // Without "--", afterEnd is empty.
    std::vector<std::string> words(std::make_reverse_iterator(end), args.rend());
    const std::vector<std::string> afterEnd(end == args.end() ? end : end + 1, args.end());

    CommandLine line;
    CLI::App* deepest = &d->root;
    // Follows the first parsed subcommand down from the root; deepest stays at the root when no
    // command was given.
    auto findDeepest = [&] {
        for (CLI::App* at = &d->root;;) {
            const auto chosen = at->get_subcommands();
            if (chosen.empty()) break;
            deepest = at = chosen.front();
        }
    };
    try {
        d->root.parse(words);
    } catch (const CLI::CallForHelp&) {
        findDeepest();
        line.action = CommandLine::Action::Help;
        line.helpText = d->root.help();
        return line;
    } catch (const CLI::ParseError& e) {
        // Help wins over whatever else is wrong on the line.
        findDeepest();
        // Walks from the deepest chosen app up to the root; if -h was counted on any of them, help
        // is returned instead of the parse error.
        for (CLI::App* at = deepest; at; at = at->get_parent())
            if (at->get_help_ptr() && at->get_help_ptr()->count() > 0) {
                line.action = CommandLine::Action::Help;
                line.helpText = d->root.help();
                return line;
            }
        throw CliError(ExitUsage, usageErrorText(e));
    }
    findDeepest();
    line.global = d->global;
    line.devices = d->root.get_option("--device")->results();
    line.allDevices = d->allDevices;

    // The sim-knob help request is checked before --version, and neither needs a command.
    if (line.global.link.simKnobs == "help") {
        line.action = CommandLine::Action::SimHelp;
        return line;
    }
    if (d->version) {
        line.action = CommandLine::Action::Version;
        return line;
    }

    // Read recursively; because the commands fall through, unknown options usually land on the
    // root.
    const std::vector<std::string> extras = d->root.remaining(true);
    const Command* cmd = commandOf(deepest);
    if (!cmd) {
        // The first leftover that does not start with '-' is taken as the word the user meant as a
        // command.
        const auto word = std::find_if(extras.begin(), extras.end(),
                                       [](const std::string& w) { return w.rfind('-', 0) != 0; });
        if (deepest != &d->root) {
            // A group without one of its commands.
            const std::string group = deepest->get_name();
            std::string subs;
            for (const CLI::App* s : deepest->get_subcommands({}))
                subs += (subs.empty() ? "" : ", ") + s->get_name();
            throw CliError(ExitUsage,
                           (word != extras.end() ? "\"" + group + "\" has no subcommand \"" + *word + "\""
                                                 : "\"" + group + "\" needs a subcommand") +
                               " (" + subs + "); see vornctl " + group + " --help");
        }
        // A leftover word is reported first; then an option given with no command; then an empty
        // line.
        if (word != extras.end())
            throw CliError(ExitUsage, "unknown command \"" + *word + "\"; see vornctl --help");
        if (!extras.empty())
            throw CliError(ExitUsage, "unknown option " + optionName(extras.front()) +
                                          "; a command's options follow the command");
        throw CliError(ExitUsage, "no command given; see vornctl --help");
    }

    const std::string name = cmd->name();
    if (!extras.empty()) {
        // All unknown options land on the program (the commands fall through
        // to it); where the first one stood says which mistake it is.
        const std::string option = optionName(extras.front());
        // A leftover that does not start with '-' is reported as an unknown command, even after a
        // valid one.
        if (option.rfind('-', 0) != 0)
            throw CliError(ExitUsage, "unknown command \"" + option + "\"; see vornctl --help");
        // Both searches stop at "--" and compare first positions; check_name also matches aliases.
        // So "vornctl --bogus cmd" is told that options follow the command, while "vornctl cmd
        // --bogus" is told that cmd has no such option.
        const auto at = [&](auto match) { return std::find_if(args.begin(), end, match); };
        const bool beforeCommand =
            at([&](const std::string& w) { return w == extras.front(); }) <
            at([&](const std::string& w) { return deepest->check_name(w); });
        throw CliError(ExitUsage, beforeCommand ? "unknown option " + option +
                                                      "; a command's options follow the command"
                                                : "\"" + name + "\" has no option " + option +
                                                      "; see vornctl " + name + " --help");
    }

    ParsedArgs& out = line.args;
    for (const OptionSpec& o : cmd->options) {
        const CLI::Option* opt = deepest->get_option(o.name);
        // Options the user did not give are left out, so ParsedArgs holds only what appeared on
        // the line.
        if (opt->count() == 0) continue;
        if (o.takesValue)
            out.values[o.name] = opt->results().back();
        else
            out.flags.insert(o.name);
    }
    out.positional = deepest->get_option(positionalName)->results();
    // Words after "--" are appended after the ARGS words, so they also count toward the command's
    // argument limits.
    out.positional.insert(out.positional.end(), afterEnd.begin(), afterEnd.end());

    const size_t minArgs = cmd->minArgs, maxArgs = cmd->maxArgs, given = out.positional.size();
    if (given < minArgs || given > maxArgs) {
        // For example, min 1 and max 1 give "1", min 0 and max SIZE_MAX give "at least 0", and min
        // 1 and max 3 give "1 to 3"; the plural "s" is dropped only when the maximum is 1.
        const std::string want = minArgs == maxArgs       ? std::to_string(minArgs)
                                 : maxArgs == SIZE_MAX    ? "at least " + std::to_string(minArgs)
                                                          : std::to_string(minArgs) + " to " +
                                                             std::to_string(maxArgs);
        throw CliError(ExitUsage, "\"" + name + "\" takes " + want + " argument" +
                                      (maxArgs == 1 ? "" : "s") + ", not " + std::to_string(given) +
                                      "; see vornctl " + name + " --help");
    }
    if (!d->indexText.empty()) {
        line.global.index = parseNumber(d->indexText, "--index");
        if (line.global.index < 0) throw CliError(ExitUsage, "--index counts from 0");
        // An index and a device together are rejected even when both name the same adapter.
        if (!line.global.link.device.empty())
            throw CliError(ExitUsage, "choose the adapter by --device or by --index, not both");
    }
    line.command = cmd;
    return line;
}

ParsedArgs parseArgs(const std::vector<std::string>& words, const std::vector<OptionSpec>& options,
                     size_t minPositional, size_t maxPositional, const std::string& command) {
    // Builds a table with one single-word command. The parser and the table are local, so only the
    // copied args leave this function; the returned line's command pointer is not used.
    Command c;
    c.words = {command};
    c.options = options;
    c.minArgs = minPositional;
    c.maxArgs = maxPositional;
    const std::vector<Command> table = {c};
    CommandParser parser(table);
    // The command word is put first so that parse() selects that subcommand before reading the
    // given words.
    std::vector<std::string> line = {command};
    line.insert(line.end(), words.begin(), words.end());
    return parser.parse(line).args;
}

}  // namespace vorn::cli
