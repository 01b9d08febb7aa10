// The real avrdude against vorn_simserver, as a production run meets the
// board: "9980=0" through the serial driver, the boot loader update on the
// same port, the line protocol back on it; the ISP programmer on its own port,
// opened once per avrdude run; and the memories read back from the server's
// dump folder.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "link/drivers/driver.h"
#include "link/link_options.h"
#include "link/vorn_com.h"
#include "tests/sim/server_process.h"
#include "sim/avr/avr_controller.h"
#include "sim/avr/intel_hex.h"
#include "tests/support/wait_until.h"

namespace vorn::test {
namespace {

namespace fs = std::filesystem;
using sim::avr::AvrController;
using Bytes = std::vector<uint8_t>;

// A run here takes a second or two; the limit only catches a hang.
constexpr double avrdudeLimitSeconds = 60;

std::string avrdudePath() {
    const char* env = getenv("VORN_AVRDUDE");
    std::string path = env && *env ? env : "/usr/bin/avrdude";
    return access(path.c_str(), X_OK) == 0 ? path : std::string();
}

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

Bytes readBytes(const fs::path& p) {
    std::string s = readFile(p);
    return Bytes(s.begin(), s.end());
}

class ServerAvrdude : public ::testing::Test {
  protected:
    Link link;
    void SetUp() override {
        m_avrdude = avrdudePath();
        ASSERT_FALSE(m_avrdude.empty()) << "avrdude is not installed: run scripts/install-deps.sh";
        char tmpl[] = "/tmp/vorn_avrdude_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }

    void TearDown() override {
        link.release();
        link.unbindDriver();
        server.stop();
        if (m_fd >= 0) close(m_fd);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    ProgramRun avrdude(std::vector<std::string> args) {
        args.insert(args.begin(), {m_avrdude, "-C", "/etc/avrdude.conf", "-p", "m644p"});
        ProgramRun r = runProgram(args, dir, avrdudeLimitSeconds);
        std::printf("avrdude %s: exit %d after %.2f s\n", args[6].c_str(), r.exitCode, r.seconds);
        return r;
    }

    // The port the way the programs reach it: the serial driver, the device
    // named on the command line.
    void connectThroughTtyDriver(const std::string& path) {
        std::string message;
        link.createDeviceList(message);
        ASSERT_EQ(message, "### FTDI Device list created");
        int index = -1;
        for (uint32_t i = 0; i < link.deviceCount; ++i)
            if (link.deviceTable[i].serial == "SIMBOARD") index = int(i);
        ASSERT_GE(index, 0);
        link.connectDevice(index, message);
        ASSERT_EQ(message, "### USB connected");
    }

    // The board's port opened raw, for a line or two without the driver.
    std::string rawLine(const std::string& path, const std::string& line,
                        int ms = int(kWaitDeadline.count())) {
        if (m_fd < 0) {
            m_fd = open(path.c_str(), O_RDWR | O_NOCTTY);
            termios t{};
            tcgetattr(m_fd, &t);
            cfmakeraw(&t);
            tcsetattr(m_fd, TCSANOW, &t);
        }
        EXPECT_EQ(write(m_fd, line.data(), line.size()), ssize_t(line.size()));
        std::string s;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            char c;
            if (read(m_fd, &c, 1) != 1) break;
            s += c;
            if (c == '\r') break;
        }
        return s;
    }

    ServerProcess server;
    fs::path dir;

  private:
    std::string m_avrdude;
    int m_fd = -1;
};

TEST_F(ServerAvrdude, BootLoaderUpdateThenTheLineProtocolOnTheSamePort) {
    // A firmware of one and a half pages (avrdude reads the half page first)
    // and an EEPROM image of four of its pages.
    sim::avr::HexImage flash, eeprom;
    for (uint32_t a = 0; a < 0x180; ++a) flash.bytes[a] = uint8_t(a * 7 + 3);
    for (uint32_t a = 0; a < 0x20; ++a) eeprom.bytes[a] = uint8_t(0xA0 + a);
    std::string error;
    ASSERT_TRUE(writeIntelHexFile((dir / "vorn fw.hex").string(), flash, error)) << error;
    ASSERT_TRUE(writeIntelHexFile((dir / "vorn fw.eep").string(), eeprom, error)) << error;

    const auto lines = server.launch({"--dump-dir", dir.string()});
    ASSERT_EQ(lines.size(), 1u);
    const std::string port = lines[0];

    LinkOptions o;
    o.driver = "tty";
    o.ttyDevices = {port + "=SIMBOARD:Board on a pty"};
    ASSERT_EQ(bindDriverFromOptions(link, o), "");
    connectThroughTtyDriver(port);
    link.setParam(77, 5, false, true);  // kept in the board's EEPROM parameters
    link.sendLine("9980=0");
    link.waitMs(20);
    link.release();

    const ProgramRun run =
        avrdude({"-c", "stk500v1", "-b", "57600", "-P", port, "-U", "flash:w:vorn fw.hex:i", "-U",
                 "eeprom:w:vorn fw.eep:i", "-e"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // Dumped when the boot loader handed over, before avrdude heard its answer.
    EXPECT_TRUE(readBytes(dir / "flash.bin") == flash.toMemory(AvrController::flashSize))
        << "flash differs from the image";
    EXPECT_EQ(readBytes(dir / "eeprom.bin"), eeprom.toMemory(AvrController::eepromSize));

    // The next client finds the firmware, started afresh.
    connectThroughTtyDriver(port);
    std::string reply;
    link.queryParam(253, reply);
    EXPECT_EQ(reply, "253=1 ready\r");
    EXPECT_EQ(link.queryInt(77), 5);
}

TEST_F(ServerAvrdude, IspPortServesRunAfterRunAndHoldsTheBoardMeanwhile) {
    const std::string ispLink = (dir / "diamex").string();
    const auto lines = server.launch({"--isp-link", ispLink, "--dump-dir", dir.string()}, 2);
    ASSERT_EQ(lines.size(), 2u);
    ASSERT_NE(lines[0], lines[1]);
    EXPECT_EQ(fs::read_symlink(ispLink).string(), lines[1]);
    EXPECT_EQ(readFile(dir / "fuses.txt"), "62 99 FF FF\n") << "a factory-fresh chip at start";

    const ProgramRun probe = avrdude({"-c", "stk500v2", "-P", ispLink, "-B100", "-n", "-q"});
    EXPECT_EQ(probe.exitCode, 0) << probe.output;
    const ProgramRun fuses =
        avrdude({"-c", "stk500v2", "-P", ispLink, "-B100", "-q", "-U", "lfuse:w:0xf7:m", "-U",
                 "hfuse:w:0xd2:m", "-U", "efuse:w:0xfc:m", "-U", "lock:w:0xef:m"});
    ASSERT_EQ(fuses.exitCode, 0) << fuses.output;
    // avrdude sends the extended fuse and lock with their unused top bits set;
    // FC and EF have them already.
    EXPECT_EQ(readFile(dir / "fuses.txt"), "F7 D2 FC EF\n");

    // Out of reset again, the board answers on its own port.
    EXPECT_EQ(rawLine(lines[0], "253?\r"), "253=1 ready\r");

    // SIGUSR1 writes the files again on demand.
    fs::remove(dir / "fuses.txt");
    kill(server.pid(), SIGUSR1);
    EXPECT_TRUE(waitUntil("the server wrote fuses.txt again on SIGUSR1",
                          [&] { return readFile(dir / "fuses.txt") == "F7 D2 FC EF\n"; }));

    int status = server.stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    struct stat st {};
    EXPECT_NE(lstat(ispLink.c_str(), &st), 0) << "the programmer's link is removed on exit";
}

// The ISP knobs reach the programmer: raw STK500v2 frames on its port, no
// avrdude (a silent programmer keeps avrdude waiting for minutes).
class IspFrames {
  public:
    explicit IspFrames(const std::string& path) {
        m_fd = open(path.c_str(), O_RDWR | O_NOCTTY);
        termios t{};
        tcgetattr(m_fd, &t);
        cfmakeraw(&t);
        tcsetattr(m_fd, TCSANOW, &t);
    }
    ~IspFrames() {
        if (m_fd >= 0) close(m_fd);
    }

    // Sends a request body; answers the answer's body, empty when none came.
    Bytes ask(const Bytes& body, int ms = int(kWaitDeadline.count())) {
        Bytes frame{0x1B, ++m_seq, uint8_t(body.size() >> 8), uint8_t(body.size()), 0x0E};
        frame.insert(frame.end(), body.begin(), body.end());
        uint8_t x = 0;
        for (uint8_t b : frame) x ^= b;
        frame.push_back(x);
        EXPECT_EQ(write(m_fd, frame.data(), frame.size()), ssize_t(frame.size()));
        Bytes in;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            if (in.size() >= 5 && in.size() == 5 + size_t(in[2] << 8 | in[3]) + 1) break;
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            uint8_t c;
            if (read(m_fd, &c, 1) != 1) break;
            in.push_back(c);
        }
        if (in.size() < 6) return {};
        EXPECT_EQ(in[1], m_seq);
        return Bytes(in.begin() + 5, in.end() - 1);
    }

  private:
    int m_fd = -1;
    uint8_t m_seq = 0;
};

TEST_F(ServerAvrdude, IspKnobs) {
    const Bytes signOn{0x01};
    const Bytes enter{0x10, 0xC8, 0x64, 0x19, 0x20, 0x00, 0x53, 0x03, 0xAC, 0x53, 0x00, 0x00};
    const Bytes signature1{0x1B, 0x04, 0x30, 0x00, 0x01, 0x00};
    const Bytes leave{0x11, 0x01, 0x01};
    struct Case {
        const char* knobs;
        bool answers;
        uint8_t enterStatus;
        uint8_t signature1;
    };
    const Case cases[] = {
        {"", true, 0x00, 0x96},
        {"wrong_signature=1", true, 0x00, 0x95},
        {"isp_no_target", true, 0xC0, 0},
        {"isp_silent", false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.knobs);
        ServerProcess one;
        const auto lines = one.launch({"--isp", "--sim", c.knobs}, 2);
        ASSERT_EQ(lines.size(), 2u);
        IspFrames isp(lines[1]);
        const Bytes hello = isp.ask(signOn, c.answers ? int(kWaitDeadline.count()) : 300);
        if (!c.answers) {
            EXPECT_TRUE(hello.empty());
            continue;
        }
        ASSERT_GE(hello.size(), 2u);
        EXPECT_EQ(hello[1], 0x00);
        const Bytes entered = isp.ask(enter);
        ASSERT_EQ(entered.size(), 2u);
        EXPECT_EQ(entered[1], c.enterStatus);
        if (c.enterStatus != 0) continue;
        EXPECT_EQ(isp.ask(signature1), (Bytes{0x1B, 0x00, c.signature1, 0x00}));
        // The board is in reset while the programmer holds the chip.
        if (c.knobs[0] == '\0') {
            EXPECT_EQ(rawLine(lines[0], "253?\r", 200), "");
            EXPECT_EQ(isp.ask(leave), (Bytes{0x11, 0x00}));
            EXPECT_EQ(rawLine(lines[0], "253?\r"), "253=1 ready\r");
        }
    }
}

}  // namespace
}  // namespace vorn::test
