// vornctl over the tty driver against vorn_simserver on a pseudo-terminal: the
// board keeps its values between runs, so a table sent in one run is read
// back and compared in the next, and what went to the EEPROM survives the
// board's restart.

#include <gtest/gtest.h>

#include "tests/drivers/pty_board.h"
#include "tests/cli/vornctl_runner.h"

namespace vorn::clitest {
namespace {

const std::string table =
    "5\r\n5\r\nParam,Description,Value,Editor,Max\r\n#,Group,\" \",\" \",\" \"\r\n"
    "900,\"Perc ON\",1,Button,\" \"\r\n65,\"Test port\",3,DropDwn,7\r\n"
    "700,Level,-5,Scroll,127\r\n";

class VornctlOverTty : public ::testing::Test {
  protected:
    void SetUp() override {
        if (testing::simServerPath().empty()) GTEST_SKIP() << "this build has no vorn_simserver";
        // Reached through a link in the test's folder, which goes with the
        // server: the pseudo-terminal's own number may serve another test's
        // board once this one stopped.
        m_board = std::make_unique<testing::PtyBoard>((dir / "ttyUSB0").string());
        writeFile(dir / "table.csv", table);
    }

    ProgramRun run(std::vector<std::string> args) {
        args.insert(args.begin(),
                    {"--driver", "tty", "--tty-device", m_board->path() + "=PTYBOARD"});
        return vornctl(args);
    }

    TempFolder dir;
    std::unique_ptr<testing::PtyBoard> m_board;
};

TEST_F(VornctlOverTty, ATableSentIsReadBackAndComparedEqual) {
    const ProgramRun sent = run({"table", "send", (dir / "table.csv").string()});
    EXPECT_EQ(sent.exitCode, 0) << sent.err;
    EXPECT_EQ(sent.out, "900\t900=1\n65\t65=3\n700\t700=-5\n");

    // -5 reads as (Error!): the tester takes a negative value as a failed
    // read, and vornctl names it as an answer the table cannot hold.
    const ProgramRun read = run(
        {"table", "read", (dir / "back.csv").string(), "--template", (dir / "table.csv").string()});
    EXPECT_EQ(read.exitCode, 6);
    EXPECT_NE(read.err.find("1 parameter answered a negative value: 700=-5"), std::string::npos)
        << read.err;
    std::string expected = table;
    expected.replace(expected.find("-5,"), 3, "(Error!),");
    EXPECT_EQ(readFile(dir / "back.csv"), expected);

    writeFile(dir / "table.csv", table.substr(0, table.find("700,")).replace(0, 1, "4"));
    const ProgramRun same = run({"table", "compare", (dir / "table.csv").string()});
    EXPECT_EQ(same.exitCode, 0) << same.err << same.out;

    EXPECT_EQ(run({"set", "65", "5"}).exitCode, 0);
    const ProgramRun differs = run({"table", "compare", (dir / "table.csv").string()});
    EXPECT_EQ(differs.exitCode, 8);
    EXPECT_EQ(differs.out, "65\t3\t5\tTest port\n");
}

TEST_F(VornctlOverTty, OnlyValuesSentWithEepromSurviveARestart) {
    const std::string file = (dir / "table.csv").string();
    writeFile(file, table.substr(0, table.find("700,")).replace(0, 1, "4"));
    EXPECT_EQ(run({"table", "send", "--eeprom", file}).exitCode, 0);
    EXPECT_EQ(run({"set", "900", "0", "--ack"}).exitCode, 0);
    EXPECT_EQ(run({"table", "compare", file}).exitCode, 8);

    // "9999?" restarts the board; its values come back from the EEPROM.
    const ProgramRun restart = run({"send", "9999?", "--lines", "1"});
    EXPECT_EQ(restart.exitCode, 0) << restart.err;
    const ProgramRun after = run({"table", "compare", file});
    EXPECT_EQ(after.exitCode, 0) << after.err << after.out;
}

TEST_F(VornctlOverTty, UploadIsConfirmedOverTheSerialPath) {
    std::string words;
    for (int i = 0; i < 64; ++i) words += std::string("\x11\x22\x33", 3) + char(i);
    writeFile(dir / "core.dat", words);
    const ProgramRun r = run({"upload", (dir / "core.dat").string(), "--core", "1"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "8901=OK 64\\r\n");
    // The board took the whole stream: it answers the next query at once.
    const ProgramRun q = run({"query", "1240", "--value"});
    EXPECT_EQ(q.exitCode, 0) << q.err;
}

TEST_F(VornctlOverTty, AServerThatStopsIsAnAdapterGone) {
    m_board->stop();
    const ProgramRun r = run({"query", "253"});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_TRUE(r.exitCode == 3 || r.exitCode == 5) << r.exitCode << r.err;
}

}  // namespace
}  // namespace vorn::clitest
