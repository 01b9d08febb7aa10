// Two links in one process, each with its own board, working at the same
// time: a chip calls only the driver it was made with, a driver serves
// several links at once, and each link's bytes go to its own board and its
// own wire trace. Run under the thread sanitizer (label threaded).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <latch>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "link/drivers/tty_driver.h"
#include "link/link_options.h"
#include "link/vorn_com.h"
#include "link/wire_trace.h"
#include "remote/bulk_transfer.h"
#include "remote/param_table.h"
#include "sim/sim_driver.h"
#include "tests/drivers/fake_sysfs.h"
#include "tests/drivers/pty_board.h"

namespace vorn {
namespace {

using testing::PtyBoard;
using testing::TempDir;

// One board and what a Read All of its table must put on its wire. The two
// boards' tables ask for different parameters, and one of each board's
// parameters has an answer of its own, so a query that reached the other
// board, or a reply read from it, shows in the trace and in the values.
struct BoardCase {
    std::string serial;
    std::vector<int> params;
    int ownParam;
    std::string ownReply;  // the board's line for ownParam, without its CR
    std::string knobs() const { return "reply." + std::to_string(ownParam) + "=" + ownReply; }
};

const BoardCase boardA{
    "TWOLINKA", {400, 401, 402, 403, 404, 405, 406, 407, 408, 409}, 403, "403=41 A"};
const BoardCase boardB{
    "TWOLINKB", {500, 501, 502, 503, 504, 505, 506, 507, 508, 509}, 507, "507=57 B"};

remote::ParamTable tableOf(const BoardCase& b) {
    remote::ParamTable t(int32_t(b.params.size()) + 1, 5);
    for (size_t i = 0; i < b.params.size(); ++i)
        t.setCell(remote::colNumber, int32_t(i) + 1, std::to_string(b.params[i]));
    return t;
}

std::string expectedTx(const BoardCase& b) {
    std::string s;
    for (int n : b.params) s += std::to_string(n) + "?\\r";
    return s;
}

std::string expectedRx(const BoardCase& b) {
    std::string s;
    for (int n : b.params) s += (n == b.ownParam ? b.ownReply : std::to_string(n) + "=0") + "\\r";
    return s;
}

// A trace file's bytes in one direction, as the trace shows them, joined: a
// stretch may be cut by a pause on a busy machine, the bytes stay the same.
std::string tracedBytes(const std::filesystem::path& file, const std::string& mark) {
    std::ifstream in(file);
    std::string line, all;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string when, what;
        words >> when >> what;
        if (what == mark) all += line.substr(line.find(mark) + mark.size() + 1);
    }
    return all;
}

// Lists the adapters and connects the one with `serial`.
void connect(Link& link, const std::string& serial) {
    std::string message;
    link.createDeviceList(message);
    ASSERT_EQ(message, "### FTDI Device list created") << link.errorText();
    int32_t index = -1;
    for (uint32_t i = 0; i < link.deviceCount; ++i)
        if (link.deviceTable[i].serial == serial) index = int32_t(i);
    ASSERT_GE(index, 0) << serial << " is not listed";
    link.connectDevice(index, message);
    ASSERT_EQ(message, "### USB connected") << link.errorText();
}

std::string namedDevice(const PtyBoard& board, const BoardCase& b) {
    return board.ptyPath() + "=" + b.serial + ":Vorn USB Extension";
}

struct DriverSharing {
    const char* name;
    bool oneDriver;  // one tty driver serves both links; else each has its own
};
void PrintTo(const DriverSharing& c, std::ostream* os) {
    *os << c.name;
}

class TwoLinks : public ::testing::TestWithParam<DriverSharing> {};

TEST_P(TwoLinks, ReadAllOnTwoPtyBoardsAtOnceEachBoardGetsExactlyItsOwnBytes) {
    TempDir dir;
    std::filesystem::create_directories(dir / "sys");  // no adapters but the named ones
    const TtyRoots roots{(dir / "sys").string(), (dir / "dev").string()};
    const BoardCase* cases[2] = {&boardA, &boardB};
    std::unique_ptr<PtyBoard> boards[2];
    for (int i = 0; i < 2; ++i) boards[i] = std::make_unique<PtyBoard>("", cases[i]->knobs());
    ASSERT_TRUE(boards[0]->usesServer() && boards[1]->usesServer()) << "vorn_simserver is needed";

    std::shared_ptr<Driver> drivers[2];
    if (GetParam().oneDriver) {
        DriverOptions o;
        o.ttyDevices = {namedDevice(*boards[0], boardA), namedDevice(*boards[1], boardB)};
        drivers[0] = drivers[1] = makeTtyDriverAt(o, roots);
    } else {
        for (int i = 0; i < 2; ++i) {
            DriverOptions o;
            o.ttyDevices = {namedDevice(*boards[i], *cases[i])};
            drivers[i] = makeTtyDriverAt(o, roots);
        }
    }

    Link links[2];
    std::filesystem::path traceFiles[2];
    for (int i = 0; i < 2; ++i) {
        links[i].bindDriver(drivers[i]);
        traceFiles[i] = dir / ("link" + std::to_string(i) + ".trace");
        auto trace = std::make_shared<WireTrace>();
        ASSERT_EQ(trace->open(traceFiles[i].string()), "");
        links[i].setWireTrace(trace);
        connect(links[i], cases[i]->serial);
        ASSERT_TRUE(links[i].connected);
    }

    // Each link on a thread of its own, both tables read at the same time.
    remote::ParamTable tables[2] = {tableOf(boardA), tableOf(boardB)};
    remote::TransferEnd ends[2] = {};
    std::latch start(2);
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i)
        threads.emplace_back([&, i] {
            remote::TransferHooks hooks;
            hooks.setValue = [&, i](int32_t row, const std::string& text) {
                tables[i].setCell(remote::colValue, row, text);
            };
            start.arrive_and_wait();
            ends[i] = remote::readAllParams(links[i], tables[i], hooks);
        });
    for (auto& t : threads) t.join();

    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(cases[i]->serial);
        EXPECT_EQ(ends[i], remote::TransferEnd::Completed);
        links[i].setWireTrace(nullptr);  // the last link holding it: flushed and closed
        links[i].release();
        const BoardCase& b = *cases[i];
        for (size_t r = 0; r < b.params.size(); ++r)
            EXPECT_EQ(tables[i].cell(remote::colValue, int32_t(r) + 1),
                      b.params[r] == b.ownParam ? b.ownReply.substr(4, 2) : "0")
                << "parameter " << b.params[r];
        // What this link wrote went to its board alone, and every reply it
        // read is its board's answer to one of its own queries.
        EXPECT_EQ(tracedBytes(traceFiles[i], "TX"), expectedTx(b));
        EXPECT_EQ(tracedBytes(traceFiles[i], "RX"), expectedRx(b));
    }
    EXPECT_FALSE(wireTraceOn()) << "the program's trace was never opened";
}

INSTANTIATE_TEST_SUITE_P(Drivers, TwoLinks,
                         ::testing::Values(DriverSharing{"OneTtyDriverForBoth", true},
                                           DriverSharing{"ATtyDriverEach", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Two drivers in one process, made one after the other, each serving the link
// it was bound to: the one made last takes nothing over from the first.
struct DriverPair {
    const char* name;
    bool firstIsTty, secondIsTty;
};
void PrintTo(const DriverPair& c, std::ostream* os) {
    *os << c.name;
}

class TwoDrivers : public ::testing::TestWithParam<DriverPair> {};

TEST_P(TwoDrivers, EachServesItsOwnLinkAtTheSameTime) {
    TempDir dir;
    std::filesystem::create_directories(dir / "sys");
    const TtyRoots roots{(dir / "sys").string(), (dir / "dev").string()};
    const std::string versions[2] = {"3.11", "3.99"};
    const bool tty[2] = {GetParam().firstIsTty, GetParam().secondIsTty};
    std::unique_ptr<PtyBoard> boards[2];
    Link links[2];
    std::string serials[2];
    for (int i = 0; i < 2; ++i) {
        const std::string knobs = "fw=" + versions[i];
        serials[i] = "TWODRV" + std::to_string(i);
        if (tty[i]) {
            boards[i] = std::make_unique<PtyBoard>("", knobs);
            DriverOptions o;
            o.ttyDevices = {boards[i]->ptyPath() + "=" + serials[i]};
            links[i].bindDriver(makeTtyDriverAt(o, roots));
        } else {
            DriverOptions o;
            o.simKnobs = knobs + ",latency_ms=0,serial=" + serials[i];
            links[i].bindDriver(makeSimDriver(o));
        }
    }
    for (int i = 0; i < 2; ++i) {
        ASSERT_STREQ(links[i].driver()->name(), tty[i] ? "tty" : "sim");
        connect(links[i], serials[i]);
    }

    std::string firmware[2][5];
    std::latch start(2);
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i)
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            for (auto& reply : firmware[i]) links[i].queryParam(254, reply);
        });
    for (auto& t : threads) t.join();

    for (int i = 0; i < 2; ++i)
        for (const auto& reply : firmware[i])
            EXPECT_EQ(reply.substr(0, 8), "254=" + versions[i]) << "link " << i;
}

INSTANTIATE_TEST_SUITE_P(Drivers, TwoDrivers,
                         ::testing::Values(DriverPair{"TtyThenSim", true, false},
                                           DriverPair{"SimThenTty", false, true},
                                           DriverPair{"SimThenSim", false, false},
                                           DriverPair{"TtyThenTty", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vorn
