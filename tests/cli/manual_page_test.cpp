// The manual page and vornctl's parser cannot drift apart: every command and
// option the parser reads has its entry in docs/vornctl.1, and every command
// and option the page describes is one the parser reads.

#include <gtest/gtest.h>

#include <CLI/CLI.hpp>

#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "cli/command_line.h"
#include "tests/cli/test_files.h"
#include "tests/support/build_paths.h"

namespace vorn::cli {
namespace {

// The page's text without roff's font changes, quotes and escaped hyphens.
std::vector<std::string> pageLines() {
    std::string page = clitest::readFile(vorn::buildpaths::sourcePath("docs/vornctl.1"));
    // Font changes such as \fB or \fI would otherwise sit between the hyphens and the letters of
    // an option name, so it would never match the pattern in optionsIn.
    page = std::regex_replace(page, std::regex(R"(\\f[BIRP])"), "");
    // roff writes a literal hyphen as \-, so a page line reading \-\-driver only becomes --driver,
    // and so countable, after this step.
    page = std::regex_replace(page, std::regex(R"(\\-)"), "-");
    page = std::regex_replace(page, std::regex(R"(\\~)"), " ");
    // Quotes around macro arguments are dropped, so a heading written as .SH "COMMANDS" still
    // equals ".SH COMMANDS" in entries.
    std::erase(page, '"');
    return clitest::lines(page);
}

// Collects every word that starts with one or two hyphens and a lowercase letter; an uppercase or
// digit after the hyphens is never taken.
std::set<std::string> optionsIn(const std::string& text) {
    std::set<std::string> found;
    // The first group needs the start of the text or a character that is neither a word character
    // nor a hyphen before the match, so "re-read" gives nothing and "--driver" gives only
    // "--driver", never "-driver"; a newline counts as such a character, so each line's start
    // works too.
    static const std::regex option(R"((^|[^\w-])(--?[a-z][a-z0-9-]*))");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), option); it != std::sregex_iterator();
         ++it)
        found.insert((*it)[2]);
    return found;
}

// Names the app's own options as they are typed: "--" before each long name and "-" before each
// short one, so "-h,--help" gives both "-h" and "--help".
std::set<std::string> optionNames(const CLI::App& app) {
    std::set<std::string> names;
    for (const CLI::Option* o : app.get_options()) {
        // Positional arguments are not typed by name, so they are never expected on the page.
        if (o->get_positional()) continue;
        for (const auto& n : o->get_lnames()) names.insert("--" + n);
        for (const auto& n : o->get_snames()) names.insert("-" + n);
    }
    return names;
}

// heading is the line after .TP with its first word dropped; text is every line of the entry, the
// heading line included.
struct Entry {
    std::string heading, text;
};

// The section's entries: each top-level ".TP" item, its heading line and
// all of its text (nested option lists included).
std::vector<Entry> entries(const std::vector<std::string>& lines, const std::string& section) {
    std::vector<Entry> out;
    bool inSection = false, headingNext = false;
    int depth = 0;
    for (const std::string& line : lines) {
        // Any .SH ends the section being read, and only an exact ".SH " + section opens it again.
        if (line.rfind(".SH ", 0) == 0) {
            inSection = line == ".SH " + section;
            continue;
        }
        if (!inSection) continue;
        // The depth counts .RS/.RE nesting, so a .TP inside a command's nested option list stays
        // part of that command's text rather than starting a new entry.
        if (line == ".RS") ++depth;
        if (line == ".RE") --depth;
        if (line.rfind(".SS", 0) == 0) {
            out.push_back({});  // the text up to the next entry belongs to none
            continue;
        }
        if (depth == 0 && line.rfind(".TP", 0) == 0) {
            headingNext = true;
            continue;
        }
        if (headingNext) {
            // Everything up to the first space goes, e.g. ".B table read FILE" gives "table read
            // FILE"; with no space, find gives npos, and npos + 1 wraps to 0, so the whole line is
            // kept.
            out.push_back({line.substr(line.find(' ') + 1), {}});
            headingNext = false;
        }
        // Lines before the section's first entry have no entry to join and are dropped.
        if (!out.empty()) out.back().text += line + "\n";
    }
    std::erase_if(out, [](const Entry& e) { return e.heading.empty(); });
    return out;
}

TEST(ManualPage, DescribesEveryCommandAndOptionTheParserReads) {
    CommandParser parser;
    const CLI::App& root = parser.app();
    std::map<std::string, const CLI::App*> commands;  // "table read" -> its parser
    std::set<std::string> groups;
    // An empty filter returns every subcommand of the root.
    for (const CLI::App* sub : root.get_subcommands({})) {
        // A subcommand the parser maps to a command is itself a command; any other one is a group,
        // whose subcommands are stored as "group inner", one level deep only.
        if (parser.commandOf(sub)) {
            commands[sub->get_name()] = sub;
            continue;
        }
        groups.insert(sub->get_name());
        for (const CLI::App* inner : sub->get_subcommands({}))
            commands[sub->get_name() + " " + inner->get_name()] = inner;
    }
    // A floor on the count, so a walk that found few or no commands cannot let the loops below
    // pass with nothing to check.
    ASSERT_GE(commands.size(), 18u);
    const std::set<std::string> global = optionNames(root);
    const std::vector<std::string> lines = pageLines();

    std::set<std::string> described;
    for (const Entry& e : entries(lines, "COMMANDS")) {
        std::istringstream words(e.heading);
        std::string name, second;
        words >> name;
        // Only after a group name does the second word belong to the name, e.g. "table read FILE"
        // gives "table read"; a group named alone keeps one word and is reported as unknown.
        if (groups.count(name) && words >> second) name += " " + second;
        SCOPED_TRACE("the manual page's entry " + name);
        const auto it = commands.find(name);
        if (it == commands.end()) {
            ADD_FAILURE() << "describes a command vornctl does not have";
            continue;
        }
        described.insert(name);
        const std::set<std::string> own = optionNames(*it->second), mentioned = optionsIn(e.text);
        for (const std::string& o : own) {
            // The help flags are not required in each command's entry.
            if (o != "-h" && o != "--help") {
                EXPECT_TRUE(mentioned.count(o)) << "lacks " << o;
            }
        }
        for (const std::string& o : mentioned)
            EXPECT_TRUE(own.count(o) || global.count(o)) << o << " is no option of " << name;
    }
    for (const auto& [name, app] : commands) EXPECT_TRUE(described.count(name)) << "the manual page lacks " << name;

    std::set<std::string> inOptions;
    // Only the OPTIONS headings count, so options that are merely named in the explaining text are
    // not taken as listed.
    for (const Entry& e : entries(lines, "OPTIONS"))
        for (const std::string& o : optionsIn(e.heading)) inOptions.insert(o);
    // Exact equality fails both on a global option the page omits and on one the page lists that
    // the root does not have.
    EXPECT_EQ(inOptions, global);
}

}  // namespace
}  // namespace vorn::cli
