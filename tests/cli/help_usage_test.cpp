// vornctl's help and its usage errors: every command explains itself, and a
// bad command line ends with status 2, a message on stderr and nothing done.

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>

#include "tests/cli/vornctl_runner.h"

namespace vorn::clitest {
namespace {

// Each command is one or two words; joined with a space they form the name that the help and the
// manual page must both show.
const std::vector<std::vector<std::string>> everyCommand = {
    {"adapters"},
    {"ready"},
    {"send"},
    {"query"},
    {"set"},
    {"table", "read"},
    {"table", "send"},
    {"table", "normalize"},
    {"table", "compare"},
    {"upload"},
    {"info"},
    {"fpga-update"},
    {"test-port"},
    {"finalize"},
    {"avr", "isp"},
    {"avr", "bootloader"},
    {"production"},
};

TEST(VornctlHelp, TheProgramAndEveryCommandHaveHelp) {
    const ProgramRun all = vornctl({"--help"});
    EXPECT_EQ(all.exitCode, 0);
    EXPECT_TRUE(all.err.empty()) << all.err;
    for (const auto& words : everyCommand) {
        std::string name = words[0] + (words.size() > 1 ? " " + words[1] : "");
        // In the program's help each command is listed indented by two spaces.
        EXPECT_NE(all.out.find("  " + name), std::string::npos) << name;

        std::vector<std::string> args = words;
        args.push_back("--help");
        const ProgramRun one = vornctl(args);
        EXPECT_EQ(one.exitCode, 0) << name;
        // rfind with position 0 checks for a prefix: each command's help has to open with its
        // usage line.
        EXPECT_EQ(one.out.rfind("usage: vornctl [OPTIONS] " + name, 0), 0u) << one.out;
        EXPECT_NE(one.out.find("Exit status"), std::string::npos) << name;
    }
    // Help wins over whatever else is wrong on the line.
    EXPECT_EQ(vornctl({"-h", "query", "notanumber"}).exitCode, 0);
    const ProgramRun group = vornctl({"table", "--help"});
    EXPECT_EQ(group.exitCode, 0);
    EXPECT_NE(group.out.find("table compare FILE"), std::string::npos) << group.out;
    // "--sim help" lists the simulator's knobs, ready_after among them.
    const ProgramRun knobs = vornctl({"--sim", "help"});
    EXPECT_EQ(knobs.exitCode, 0);
    EXPECT_NE(knobs.out.find("ready_after"), std::string::npos);
    // at(0) throws if --version prints nothing, and gtest reports that as a failure.
    EXPECT_EQ(lines(vornctl({"--version"}).out).at(0).rfind("vornctl ", 0), 0u);
}

// Every case should fail while parsing; they all share one trace file so one check at the end
// covers them all.
TEST(VornctlHelp, UsageErrorsEndWithStatus2AndTouchNoBoard) {
    TempFolder dir;
    const std::string trace = (dir / "trace.txt").string();
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"table"},
        {"table", "shuffle", "x.csv"},
        {"query"},
        {"query", "12a"},
        {"query", "99999999999"},
        {"set", "65"},
        {"set", "65", "2", "--bang"},
        {"send", "RLD\rEPS=9!"},
        {"send", "RLD", "--timeout", "0"},
        {"send", "RLD", "--lines"},
        {"upload", "core.dat", "--core", "x"},
        {"upload", "core.dat", "--core", "100"},
        {"upload", "core.dat", "--core", "1060"},  // would address 9960
        {"upload", "core.dat", "--core", "-1"},
        {"--json", "adapters"},
        {"--index", "-1", "ready"},
        {"--index", "0", "--device", "VORN0001", "ready"},
        {"--driver", "nosuch", "ready"},
        {"--sim", "nosuchknob=1", "ready"},
    };
    for (auto args : cases) {
        // shown is taken before the prefix is added, so a failure reports the case exactly as
        // listed.
        std::string shown;
        for (const auto& a : args) shown += a + " ";
        // Adds "--driver sim --trace FILE" in front; a case that brings its own --driver has the
        // first two of these removed, so {"--driver","nosuch","ready"} becomes
        // {"--trace",FILE,"--driver","nosuch","ready"}.
        args.insert(args.begin(), {"--driver", "sim", "--trace", trace});
        if (shown.find("--driver") != std::string::npos) args.erase(args.begin(), args.begin() + 2);
        const ProgramRun r = vornctl(args);
        EXPECT_EQ(r.exitCode, 2) << shown << r.err;
        EXPECT_TRUE(r.out.empty()) << shown << r.out;
        EXPECT_EQ(r.err.rfind("vornctl: ", 0), 0u) << shown << r.err;
    }
    // Nothing went to a board.
    EXPECT_FALSE(traceSentAnything(trace)) << readFile(trace);

    // Virtual time is refused with the real tty driver, and the message points to --driver sim.
    const ProgramRun real = vornctl({"--virtual-time", "--driver", "tty", "ready"});
    EXPECT_EQ(real.exitCode, 2) << real.err;
    EXPECT_NE(real.err.find("--driver sim"), std::string::npos) << real.err;
}

#ifdef VORN_HAVE_WINDOWS
// The windows answer "--sim help" as vornctl does: the knobs on standard
// output, and no window (so no display is needed for it). A build without the
// windows has no such test rather than a skipped one: a skip reads as a gap.
TEST(ProgramsHelp, TheWindowsPrintTheSimulatorKnobsWithoutAWindow) {
    // The ASSERT stops the test before the loop so that two empty outputs cannot count as equal.
    const std::string knobs = vornctl({"--sim", "help"}).out;
    ASSERT_NE(knobs.find("ready_after"), std::string::npos);
    RunOptions o;
    o.limitSeconds = 10;
    for (const std::string& program : {builtProgram("vorn_remote"), builtProgram("vorn_finalize")}) {
        const ProgramRun r = runProgram(program, {"--sim", "help"}, o);
        EXPECT_EQ(r.exitCode, 0) << program << "\n" << r.err;
        // Both window programs have to print byte-for-byte the same knob text as vornctl.
        EXPECT_EQ(r.out, knobs) << program;
    }
}
#endif

// One source of truth: the README's vornctl examples run and name commands
// that "vornctl --help" lists, the README keeps no exit-status list of its
// own, and the manual page has the help's commands and exit statuses.
TEST(VornctlHelp, ReadmeAndManualPageAgreeWithTheHelp) {
    const std::string help = vornctl({"--help"}).out;
    // A word counts as a command when a help line starts with two spaces and that word, followed
    // by a space or the end of the line.
    auto listed = [&](const std::string& word) {
        return help.find("\n  " + word + " ") != std::string::npos ||
               help.find("\n  " + word + "\n") != std::string::npos;
    };
    const std::string readme = readFile(sourcePath("README.md"));
    const std::string prefix = "    build/bin/vornctl ";
    int examples = 0;
    // README examples are indented code lines that begin with the built program's path; each is
    // split on whitespace, has to name a listed command, and has to exit 0.
    for (const std::string& line : lines(readme)) {
        if (line.rfind(prefix, 0) != 0) continue;
        ++examples;
        std::vector<std::string> args;
        std::istringstream words(line.substr(prefix.size()));
        for (std::string w; words >> w;) args.push_back(w);
        bool named = false;
        for (const std::string& w : args) named = named || listed(w);
        EXPECT_TRUE(named) << "README: " << line;
        const ProgramRun r = vornctl(args);
        EXPECT_EQ(r.exitCode, 0) << "README: " << line << "\n" << r.err;
    }
    EXPECT_GE(examples, 3);
    EXPECT_EQ(readme.find("Exit status:"), std::string::npos) << "the README repeats the exit statuses";

    std::string man = readFile(sourcePath("docs/vornctl.1"));
    // Removing backslashes turns roff escapes into plain text so the regexes match command names.
    std::erase(man, '\\');
    for (const auto& words : everyCommand) {
        const std::string name = words[0] + (words.size() > 1 ? " " + words[1] : "");
        // Matches a ".B", ".BI" or ".BR" line whose first argument, with or without a quote, is
        // the command name, e.g. ".B table read".
        const std::regex entry("\n\\.B[IR]? \"?" + name + "[\" \n]");
        EXPECT_TRUE(std::regex_search(man, entry)) << "the manual page lacks " << name;
    }
    std::set<int> helpCodes, manCodes;
    const std::string helpExits = help.substr(help.find("Exit status:"));
    // Picks up a number that follows the start, a newline or a space and is followed by one or two
    // spaces and a lowercase word, so a line like "  2  bad command line" gives 2.
    const std::regex code("(^|\n| )(\\d+) {1,2}[a-z]");
    for (auto it = std::sregex_iterator(helpExits.begin(), helpExits.end(), code); it != std::sregex_iterator(); ++it)
        helpCodes.insert(std::stoi((*it)[2]));
    // The manual's exit statuses lie between ".SH EXIT STATUS" and the next ".SH"; if there is
    // none, to is npos and substr takes the rest of the page.
    const size_t from = man.find(".SH EXIT STATUS"), to = man.find(".SH", from + 1);
    ASSERT_NE(from, std::string::npos);
    const std::string manExits = man.substr(from, to - from);
    const std::regex manCode("\n\\.B (\\d+)\n");
    for (auto it = std::sregex_iterator(manExits.begin(), manExits.end(), manCode); it != std::sregex_iterator(); ++it)
        manCodes.insert(std::stoi((*it)[1]));
    // The help has to list at least ten statuses, and the manual page exactly the same set.
    EXPECT_GE(helpCodes.size(), 10u);
    EXPECT_EQ(manCodes, helpCodes);
}

}  // namespace
}  // namespace vorn::clitest
