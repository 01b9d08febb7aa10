// The tty driver on pseudo-terminals: what only a real serial device shows
// (the lock against other processes, the line hung up under a read, settings
// a device refuses, the COM-port probe, event notification).

#include <fcntl.h>
#include <grp.h>
#include <termios.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "link/drivers/tty_driver.h"
#include "link/host.h"
#include "link/link_options.h"
#include "link/vorn_com.h"
#include "tests/drivers/pty_board.h"
#include "tests/drivers/tty_fixture.h"

namespace vorn {
namespace {

using namespace ftdi;
using testing::PtyBoard;
using testing::TtyDriverTest;
using Clock = std::chrono::steady_clock;

TEST_F(TtyDriverTest, AnotherProcessCannotOpenTheHeldDevice) {
    FT_HANDLE h = open();
    ASSERT_NE(h, nullptr);
    pid_t child = fork();
    if (child == 0) {
        // A program of its own: its own driver, its own open.
        auto other = makeTtyDriverAt(LinkOptions{}, roots());
        FT_HANDLE h2 = nullptr;
        char serial[] = "VORNTTY1";
        _exit(int(other->OpenEx(serial, FT_OPEN_BY_SERIAL_NUMBER, &h2)));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), int(FT_DEVICE_NOT_OPENED));
}

TEST_F(TtyDriverTest, TheOpenDeviceIsMarkedInTheList) {
    FT_HANDLE h = open();
    uint32_t count = 0;
    ASSERT_EQ(ep().CreateDeviceInfoList(&count), FT_OK);
    ASSERT_EQ(count, 1u);
    ftdiDeviceNode node{};
    ASSERT_EQ(ep().GetDeviceInfoList(&node, &count), FT_OK);
    EXPECT_EQ(node.flags & 1u, 1u);
    EXPECT_EQ(node.ftHandle, h);
    FT_HANDLE again = nullptr;
    char serial[] = "VORNTTY1";
    EXPECT_EQ(ep().OpenEx(serial, FT_OPEN_BY_SERIAL_NUMBER, &again), FT_DEVICE_NOT_OPENED);
    EXPECT_NE(driver->lastErrorText().find(devPath() + " is already open"), std::string::npos)
        << driver->lastErrorText();
}

TEST_F(TtyDriverTest, NamedDevicesFollowTheAdapters) {
    PtyBoard second;
    options.ttyDevices = {second.path() + "=SECOND:Board on a pty", (dir / "not-there").string()};
    driver = makeTtyDriverAt(options, roots());
    uint32_t count = 0;
    ASSERT_EQ(ep().CreateDeviceInfoList(&count), FT_OK);
    ASSERT_EQ(count, 2u) << "a named path that does not exist is not listed";
    ftdiDeviceNode nodes[2] = {};
    ASSERT_EQ(ep().GetDeviceInfoList(nodes, &count), FT_OK);
    EXPECT_STREQ(nodes[0].serialNumber, "VORNTTY1");
    EXPECT_STREQ(nodes[1].serialNumber, "SECOND");
    EXPECT_STREQ(nodes[1].description, "Board on a pty");
    EXPECT_EQ(nodes[1].id, 0u);
    FT_HANDLE h = nullptr;
    char desc[] = "Board on a pty";
    ASSERT_EQ(ep().OpenEx(desc, FT_OPEN_BY_DESCRIPTION, &h), FT_OK) << driver->lastErrorText();
    EXPECT_EQ(ep().Close(h), FT_OK);
    EXPECT_EQ(ep().Close(h), FT_INVALID_HANDLE) << "a handle is closed once";
}

TEST_F(TtyDriverTest, StoppedServerUnderAReadIsReportedGoneQuickly) {
    FT_HANDLE h = open();
    // Time-outs far beyond any slow machine's delay, so "quickly" and "at the
    // time-out" stay apart however busy the machine is.
    ASSERT_EQ(ep().SetTimeouts(h, 60000, 60000), FT_OK);
    std::thread pull([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        board->stop();
    });
    auto t0 = Clock::now();
    char buf[16];
    uint32_t got = 99;
    FT_STATUS s = ep().Read(h, buf, sizeof buf, &got);
    auto took = Clock::now() - t0;
    pull.join();
    EXPECT_EQ(s, FT_IO_ERROR);
    EXPECT_EQ(got, 0u);
    EXPECT_LT(took, std::chrono::seconds(30)) << "the 60 s read time-out must not run out";
    EXPECT_TRUE(driver->lastErrorWasDeviceGone());
    EXPECT_NE(driver->lastErrorText().find("gone"), std::string::npos) << driver->lastErrorText();

    uint32_t n = 0;
    EXPECT_EQ(ep().GetQueueStatus(h, &n), FT_IO_ERROR);
    EXPECT_TRUE(driver->lastErrorWasDeviceGone());
    EXPECT_EQ(ep().Close(h), FT_OK);
}

TEST_F(TtyDriverTest, WaitForDataEndsWhenTheLineHangsUp) {
    FT_HANDLE h = open();
    std::thread pull([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        board->stop();
    });
    auto t0 = Clock::now();
    driver->waitForData(h, 60000);
    auto took = Clock::now() - t0;
    pull.join();
    EXPECT_LT(took, std::chrono::seconds(30)) << "the 60 s wait must not run out";
    EXPECT_TRUE(driver->lastErrorWasDeviceGone());
    ep().Close(h);
}

TEST_F(TtyDriverTest, WaitForDataMovesAVirtualClockAlong) {
    FT_HANDLE h = open();
    VirtualTimeHost virt(1000);
    Host* old = setHost(&virt);
    driver->waitForData(h, 30);
    setHost(old);
    EXPECT_GE(virt.tickMs(), 1000u + 25u) << "a loop timed on the host must see the time pass";
    ep().Close(h);
}

// The real clock, counting the sleeps asked for a time still ahead of it.
class AheadCountingHost final : public Host {
  public:
    uint32_t tickMs() override { return m_real.tickMs(); }
    uint64_t nowUs() override { return m_real.nowUs(); }
    void sleepMs(uint32_t ms) override { m_real.sleepMs(ms); }
    void sleepUntilUs(uint64_t us) override {
        if (us > m_real.nowUs()) ++ahead;
        m_real.sleepUntilUs(us);
    }
    void waitPass() override {}
    int ahead = 0;

  private:
    RealTimeHost m_real;
};

// On the real clock the time the poll spent has passed already: moving it onto
// the host must never sleep on. Counted in whole milliseconds it did, up to the
// next one, whenever the poll crossed a millisecond boundary (a few of these
// 200 waits; a reply came that much late).
TEST_F(TtyDriverTest, WaitForDataOnTheRealClockSleepsNoLongerThanThePoll) {
    FT_HANDLE h = open();
    AheadCountingHost real;
    Host* old = setHost(&real);
    for (int i = 0; i < 200; ++i) driver->waitForData(h, 1);
    setHost(old);
    EXPECT_EQ(real.ahead, 0);
    ep().Close(h);
}

TEST_F(TtyDriverTest, ChoicesThisDeviceCannotMakeAnswerAFailure) {
    FT_HANDLE h = open();
    struct Case {
        const char* name;
        std::function<FT_STATUS()> call;
        FT_STATUS want;
    };
    const Case cases[] = {
        {"8N1", [&] { return ep().SetDataCharacteristics(h, 8, 0, 0); }, FT_OK},
        {"two stop bits", [&] { return ep().SetDataCharacteristics(h, 8, 2, 0); }, FT_OK},
        // A pseudo-terminal always carries 8 bits without parity.
        {"7 data bits", [&] { return ep().SetDataCharacteristics(h, 7, 0, 0); }, FT_NOT_SUPPORTED},
        {"mark parity", [&] { return ep().SetDataCharacteristics(h, 8, 0, 3); }, FT_NOT_SUPPORTED},
        {"6 data bits", [&] { return ep().SetDataCharacteristics(h, 6, 0, 0); },
         FT_INVALID_PARAMETER},
        {"stop code 1", [&] { return ep().SetDataCharacteristics(h, 8, 1, 0); },
         FT_INVALID_PARAMETER},
        {"parity code 5", [&] { return ep().SetDataCharacteristics(h, 8, 0, 5); },
         FT_INVALID_PARAMETER},
        {"57600 baud", [&] { return ep().SetBaudRate(h, 57600); }, FT_OK},
        {"0 baud", [&] { return ep().SetBaudRate(h, 0); }, FT_INVALID_BAUD_RATE},
        // The fake sysfs makes this an FT232R: 2.5 Mbaud lies between its
        // 2 and 3 Mbaud divisors.
        {"2500000 baud", [&] { return ep().SetBaudRate(h, 2500000); }, FT_INVALID_BAUD_RATE},
        {"RTS/CTS", [&] { return ep().SetFlowControl(h, 0x0100, 0, 0); }, FT_OK},
        {"XON/XOFF", [&] { return ep().SetFlowControl(h, 0x0400, 0x11, 0x13); }, FT_OK},
        {"DTR/DSR", [&] { return ep().SetFlowControl(h, 0x0200, 0, 0); }, FT_NOT_SUPPORTED},
        {"flow 0x0800", [&] { return ep().SetFlowControl(h, 0x0800, 0, 0); }, FT_INVALID_PARAMETER},
        {"no flow", [&] { return ep().SetFlowControl(h, 0x0000, 0, 0); }, FT_OK},
        {"cycle port", [&] { return ep().CyclePort(h); }, FT_NOT_SUPPORTED},
        {"purge mask 4", [&] { return ep().Purge(h, 4); }, FT_INVALID_PARAMETER},
        {"reset", [&] { return ep().ResetDevice(h); }, FT_OK},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.call(), c.want) << c.name << ": " << driver->lastErrorText();
    }
    // A refused choice leaves the line as it was: the board still answers.
    char q[] = "253?\r";
    uint32_t n = 0;
    ASSERT_EQ(ep().Write(h, q, 5, &n), FT_OK);
    ASSERT_EQ(ep().SetTimeouts(h, 2000, 2000), FT_OK);
    char reply[4] = {};
    EXPECT_EQ(ep().Read(h, reply, 3, &n), FT_OK);
    EXPECT_STREQ(reply, "253");
    ep().Close(h);
}

TEST_F(TtyDriverTest, OpenBringsTheLatencyTimerToOneMsAndTellsWhatIsInForce) {
    // As Linux leaves a fresh adapter: 16 ms, and the program would be told.
    EXPECT_EQ(driver->latencyMs("VORNTTY1"), 16);
    EXPECT_NE(slowLatencyNotice(driver.get(), "VORNTTY1").find("up to 16 ms"), std::string::npos);
    EXPECT_NE(slowLatencyNotice(driver.get(), "VORNTTY1")
                  .find("echo 1 | sudo tee " + testing::latencyFile(dir / "sys", "ttyUSB3").string()),
              std::string::npos);
    FT_HANDLE h = open();
    EXPECT_EQ(driver->latencyMs("VORNTTY1"), 1);
    EXPECT_EQ(slowLatencyNotice(driver.get(), "VORNTTY1"), "");
    ep().Close(h);
    // An emulated chip (QEMU's) reports 0 to the kernel: that is set too.
    std::ofstream(testing::latencyFile(dir / "sys", "ttyUSB3")) << "0\n";
    EXPECT_EQ(driver->latencyMs("VORNTTY1"), 0);
    h = open();
    EXPECT_EQ(driver->latencyMs("VORNTTY1"), 1);
    ep().Close(h);
    EXPECT_EQ(driver->latencyMs("NO-SUCH"), -1);
}

TEST_F(TtyDriverTest, OpenMakesCrTheEventCharacterWhereTheAttributeTakesIt) {
    const auto attr = testing::eventCharFile(dir / "sys", "ttyUSB3");
    FT_HANDLE h = open();
    std::ifstream in(attr);
    int value = 0;
    in >> value;
    EXPECT_EQ(value, 0x10d) << "CR in the low 8 bits, bit 8 on";
    // Timing only: the board hears and answers what it did before.
    char q[] = "253?\r";
    uint32_t n = 0;
    ASSERT_EQ(ep().Write(h, q, 5, &n), FT_OK);
    ASSERT_EQ(ep().SetTimeouts(h, 2000, 2000), FT_OK);
    char reply[13] = {};
    EXPECT_EQ(ep().Read(h, reply, 12, &n), FT_OK);
    EXPECT_STREQ(reply, "253=1 ready\r");
    ep().Close(h);
    EXPECT_EQ(driver->eventChar("VORNTTY1"), -1) << "the kernel's attribute cannot be read back";

    // Where the write is refused (the attribute is root's alone), the open
    // goes on all the same. A folder refuses root too.
    std::filesystem::remove(attr);
    std::filesystem::create_directory(attr);
    h = open();
    EXPECT_NE(h, nullptr);
    ep().Close(h);
}

TEST_F(TtyDriverTest, CloseLeavesTheModemLinesAsTheyAre) {
    // Without HUPCL the kernel drops neither DTR nor RTS at close; it keeps
    // the port's termios for the next open, which then finds them unchanged.
    FT_HANDLE h = open();
    ep().Close(h);
    int fd = ::open(devPath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    termios t{};
    ASSERT_EQ(tcgetattr(fd, &t), 0);
    ::close(fd);
    EXPECT_EQ(t.c_cflag & HUPCL, 0u);
}

TEST_F(TtyDriverTest, LatencyTimerGoesToTheAdaptersAttribute) {
    // The adapter's own attribute, in the fake sysfs.
    FT_HANDLE h = open();
    ASSERT_EQ(ep().SetLatencyTimer(h, 2), FT_OK) << driver->lastErrorText();
    std::ifstream in(testing::latencyFile(dir / "sys", "ttyUSB3"));
    int value = 0;
    in >> value;
    EXPECT_EQ(value, 2);
    EXPECT_EQ(ep().SetLatencyTimer(h, 0), FT_INVALID_PARAMETER);
    ep().Close(h);

    // A named pseudo-terminal has none.
    PtyBoard plain;
    options.ttyDevices = {plain.path() + "=PLAIN"};
    driver = makeTtyDriverAt(options, roots());
    h = open("PLAIN");
    EXPECT_EQ(ep().SetLatencyTimer(h, 2), FT_NOT_SUPPORTED);
    EXPECT_NE(driver->lastErrorText().find("has no latency timer"), std::string::npos);
    ep().Close(h);
}

TEST_F(TtyDriverTest, PermissionDeniedSaysWhatToDo) {
    // The pty itself refuses anyone but its owner; a child without root
    // rights is such a user.
    ASSERT_EQ(chmod(board->ptyPath().c_str(), 0600), 0);
    std::filesystem::permissions(
        dir.path(), std::filesystem::perms::others_read | std::filesystem::perms::others_exec,
        std::filesystem::perm_options::add);
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        if (geteuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
            _exit(99);
        if (geteuid() != 0) chmod(board->ptyPath().c_str(), 0);
        auto other = makeTtyDriverAt(LinkOptions{}, roots());
        FT_HANDLE h = nullptr;
        char serial[] = "VORNTTY1";
        FT_STATUS s = other->OpenEx(serial, FT_OPEN_BY_SERIAL_NUMBER, &h);
        std::string text = other->lastErrorText();
        ssize_t w = write(pipeFds[1], text.data(), text.size());
        (void)w;
        _exit(int(s));
    }
    close(pipeFds[1]);
    std::string text;
    char buf[256];
    ssize_t n;
    while ((n = read(pipeFds[0], buf, sizeof buf)) > 0) text.append(buf, size_t(n));
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), int(FT_DEVICE_NOT_OPENED));
    EXPECT_NE(text.find("permission denied on " + devPath() + ": add your user to the "),
              std::string::npos)
        << text;
}

TEST_F(TtyDriverTest, OpeningAnAdapterChangesOnlyItsComPortProbe) {
    vorn::Link link;
    link.setComPortPattern((dir / "dev" / "ttyUSB%d").string());
    int32_t before[8], after[8];
    for (int i = 0; i < 8; ++i) before[i] = link.probeComPort(i);
    EXPECT_EQ(before[3], 0) << "free and present";
    EXPECT_NE(before[2], 0) << "no such device";
    FT_HANDLE h = open();
    for (int i = 0; i < 8; ++i) after[i] = link.probeComPort(i);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(after[i] != before[i], i == 3) << "port " << i;
    ep().Close(h);
    EXPECT_EQ(link.probeComPort(3), 0) << "free again";
}

}  // namespace
}  // namespace vorn
