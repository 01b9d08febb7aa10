#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "finalize/options.h"

namespace vorn::finalize {
namespace {

struct Parsed {
    std::string error;
    ProgramOptions options;
    std::vector<std::string> rest;
};

Parsed parse(std::vector<std::string> args) {
    args.insert(args.begin(), "vorn_finalize");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int argc = int(args.size());
    Parsed p;
    p.error = takeProgramOptions(argc, argv.data(), p.options);
    for (int i = 1; i < argc; ++i) p.rest.emplace_back(argv[size_t(i)]);
    return p;
}

TEST(ProgramOptions, ProductionFolderLinkOptionsAndWhatIsLeftForQt) {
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
    EXPECT_NE(parse({"--production-folder="}).error, "");
    EXPECT_NE(parse({"--driver"}).error, "");
}

}  // namespace
}  // namespace vorn::finalize
