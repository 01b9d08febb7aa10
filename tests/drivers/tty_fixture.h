#pragma once
// One simulated board on a pseudo-terminal, reachable as <dir>/dev/ttyUSB3,
// which a fake sysfs shows as an FTDI FT232R adapter with serial text
// "VORNTTY1"; and a tty driver over that tree.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "tests/drivers/fake_sysfs.h"
#include "link/drivers/tty_driver.h"
#include "link/link_options.h"
#include "tests/drivers/pty_board.h"

namespace vorn::testing {

class TtyDriverTest : public ::testing::Test {
  public:
    void SetUp() override {
        FakeUsbTty t;
        t.name = "ttyUSB3";
        t.serial = "VORNTTY1";
        testing::addUsbTty(dir / "sys", t);
        std::filesystem::create_directories(dir / "dev");
        board = std::make_unique<PtyBoard>(devPath());
        driver = makeTtyDriverAt(options, roots());
    }
    void TearDown() override {
        driver.reset();
        board.reset();
    }

    std::string devPath() const { return (dir / "dev" / "ttyUSB3").string(); }
    TtyRoots roots() const { return {(dir / "sys").string(), (dir / "dev").string()}; }
    Driver& ep() const { return *driver; }

    ftdi::FT_HANDLE open(const char* serial = "VORNTTY1") {
        ftdi::FT_HANDLE h = nullptr;
        std::string s = serial;
        EXPECT_EQ(ep().OpenEx(s.data(), ftdi::FT_OPEN_BY_SERIAL_NUMBER, &h), ftdi::FT_OK)
            << driver->lastErrorText();
        return h;
    }

    TempDir dir;
    LinkOptions options;
    std::unique_ptr<PtyBoard> board;
    std::unique_ptr<Driver> driver;
};

}  // namespace vorn::testing
