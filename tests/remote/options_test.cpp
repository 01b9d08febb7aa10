/*
 * Checks takeProgramOptions as run by parseArgs: it takes the program's own options out of the
 * argument list into ProgramOptions and hands back the rest, in order, for Qt. A bad or incomplete
 * option leaves an exact error text in error. Repeated --sim values are gathered into one
 * comma-joined string.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "remote/options.h"
#include "tests/support/parse_args.h"

namespace vorn::remote {
namespace {

using Parsed = vorn::testing::ParsedArgs<ProgramOptions>;

// Fixes the program name so that each test lists only the arguments after it.
Parsed parse(std::vector<std::string> args) {
    return vorn::testing::parseArgs<ProgramOptions>("vorn_remote", std::move(args),
                                                    takeProgramOptions);
}

// --driver=sim and the spaced form both take a value; the two --sim values are joined in the order
// given.
TEST(ProgramOptions, ConnectScreenshotLinkOptionsAndWhatIsLeftForQt) {
    Parsed p =
        parse({"-platform", "offscreen", "--connect", "--screenshot", "shot.png", "--driver=sim",
               "--sim", "fw=3.55", "--sim", "ready_after=2", "-style", "fusion"});
    ASSERT_EQ(p.error, "");
    EXPECT_TRUE(p.options.connect);
    EXPECT_EQ(p.options.screenshot, "shot.png");
    EXPECT_EQ(p.options.link.driver, "sim");
    EXPECT_EQ(p.options.link.simKnobs, "fw=3.55,ready_after=2");
    EXPECT_FALSE(p.options.help);
    EXPECT_EQ(p.rest, (std::vector<std::string>{"-platform", "offscreen", "-style", "fusion"}));

    // With no arguments connect stays off; -h and --help are the same switch.
    EXPECT_FALSE(parse({}).options.connect);
    EXPECT_TRUE(parse({"--help"}).options.help);
    EXPECT_TRUE(parse({"-h"}).options.help);
}

// The pattern "/dev/ttyS" holds no %d, so it fails the exactly-one rule.
TEST(ProgramOptions, MissingValuesAndBadPatternsAreErrors) {
    EXPECT_EQ(parse({"--screenshot"}).error, "--screenshot needs a file name");
    EXPECT_EQ(parse({"--driver"}).error, "--driver needs a value");
    EXPECT_EQ(parse({"--connect=1"}).error, "--connect takes no value");
    EXPECT_EQ(parse({"--com-pattern", "/dev/ttyS"}).error,
              "--com-pattern needs exactly one %d, as in /dev/ttyUSB%d");
}

}  // namespace
}  // namespace vorn::remote
