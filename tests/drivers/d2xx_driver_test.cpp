// Binding the vendor's library at run time: what a user sees when it is not
// there or is not the right library. (Working calls through a really loaded
// library are in the conformance suite, over the stand-in library.)

#include <gtest/gtest.h>

#include "link/drivers/d2xx_driver.h"
#include "link/link_options.h"

namespace vorn {
namespace {

std::string factoryError(const std::string& library) {
    LinkOptions o;
    o.d2xxLibrary = library;
    try {
        makeD2xxDriver(o);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return {};
}

TEST(D2xxDriver, AMissingLibraryIsNamedWithHowToGiveItsPath) {
    std::string text = factoryError("/nonexistent/libftd2xx.so");
    EXPECT_NE(text.find("\"/nonexistent/libftd2xx.so\""), std::string::npos) << text;
    EXPECT_NE(text.find("--d2xx-library PATH"), std::string::npos) << text;
}

TEST(D2xxDriver, ALibraryWithoutTheEntryPointsIsRefused) {
    // Any shared library that is not the driver's.
    std::string text = factoryError("libm.so.6");
    EXPECT_NE(text.find("\"libm.so.6\" has no entry point FT_CreateDeviceInfoList"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("--d2xx-library PATH"), std::string::npos) << text;
}

TEST(D2xxDriver, TheDefaultLibraryIsTheVendorsName) {
    EXPECT_STREQ(defaultD2xxLibrary, "libftd2xx.so");
    // Not installed here: the message names the library it looked for.
    std::string text = factoryError("");
    if (!text.empty()) {
        EXPECT_NE(text.find("\"libftd2xx.so\""), std::string::npos) << text;
    }
}

}  // namespace
}  // namespace vorn
