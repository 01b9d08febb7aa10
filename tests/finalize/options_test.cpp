/*
 * Feeds argument lists to takeProgramOptions through the shared parseArgs helper and checks three
 * results: the parsed options, the error text and the arguments left over. Options it does not
 * know, such as Qt's -platform pair, must come back in rest in their order.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "finalize/options.h"
#include "tests/support/parse_args.h"

namespace vorn::finalize {
namespace {

using Parsed = vorn::testing::ParsedArgs<ProgramOptions>;

Parsed parse(std::vector<std::string> args) {
    return vorn::testing::parseArgs<ProgramOptions>("vorn_finalize", std::move(args),
                                                    takeProgramOptions);
}

TEST(ProgramOptions, ProductionFolderLinkOptionsAndWhatIsLeftForQt) {
    // Mixes the spaced form, the equals form and a sim value that itself holds '='. That value
    // must stay whole.
    Parsed p = parse({"--production-folder", "/srv/prod", "--driver=sim", "--sim", "fw=3.55",
                      "-platform", "offscreen"});
    ASSERT_EQ(p.error, "");
    EXPECT_EQ(p.options.productionFolder, "/srv/prod");
    EXPECT_EQ(p.options.link.driver, "sim");
    EXPECT_EQ(p.options.link.simKnobs, "fw=3.55");
    EXPECT_FALSE(p.options.help);
    EXPECT_EQ(p.rest, (std::vector<std::string>{"-platform", "offscreen"}));

    EXPECT_EQ(parse({"--production-folder=/a b"}).options.productionFolder, "/a b");
    EXPECT_TRUE(parse({"--help"}).options.help);
    EXPECT_TRUE(parse({"-h"}).options.help);
    EXPECT_FALSE(p.options.promptFirmware);
    EXPECT_TRUE(parse({"--prompt-firmware"}).options.promptFirmware);
}

TEST(ProgramOptions, MissingValuesAreErrors) {
    EXPECT_NE(parse({"--production-folder"}).error, "");
    // An equals sign with nothing after it is as much an error as a flag with no value at all.
    EXPECT_NE(parse({"--production-folder="}).error, "");
    EXPECT_NE(parse({"--driver"}).error, "");
}

}  // namespace
}  // namespace vorn::finalize
