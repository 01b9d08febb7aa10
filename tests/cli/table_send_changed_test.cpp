// vornctl table send-changed: only the rows that differ from a baseline table
// go to the board, each as "table send" sends it; nothing to send opens no
// board; a bad row to send stops everything before the first line.

#include <gtest/gtest.h>

#include "tests/cli/vornctl_runner.h"

namespace vorn::clitest {
namespace {

const std::string baseline =
    "5\r\n5\r\nParam,Description,Value,Editor,Max\r\n#,Group,,,\r\n900,\"Perc ON\",1,Button,\r\n"
    "65,\"Test port\",3,DropDwn,7\r\n1240,\"Scan core\",1,None,\r\n";
// 900 changed, 65 the same written otherwise, 1240 the same, 70 new.
const std::string edited =
    "6\r\n5\r\nParam,Description,Value,Editor,Max\r\n#,Group,,,\r\n900,\"Perc ON\",0,Button,\r\n"
    "65,\"Test port\",\" 3\",DropDwn,7\r\n1240,\"Scan core\",1,None,\r\n70,New,5,None,\r\n";

TEST(VornctlTableSendChanged, SendsOnlyWhatDiffersFromTheBaseline) {
    TempFolder dir;
    writeFile(dir / "base.csv", baseline);
    writeFile(dir / "edited.csv", edited);
    const ProgramRun r = vornctl({"--driver", "sim", "--trace", (dir / "wire.txt").string(), "table",
                                  "send-changed", (dir / "edited.csv").string(), "--baseline",
                                  (dir / "base.csv").string(), "--eeprom"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "900\t900=0\n70\t70=5\n");
    const std::string wire = readFile(dir / "wire.txt");
    EXPECT_NE(wire.find("TX wen=1\\r"), std::string::npos);
    EXPECT_NE(wire.find("TX 900=0!\\r"), std::string::npos);
    EXPECT_EQ(wire.find("TX 65="), std::string::npos);
    EXPECT_EQ(wire.find("TX 1240="), std::string::npos);
}

// A number in two rows: each row is held against its own counterpart, and
// vornctl says which rows repeat it.
TEST(VornctlTableSendChanged, ARepeatedNumberIsComparedRowByRowAndNamed) {
    TempFolder dir;
    const std::string twice =
        "4\r\n3\r\nParam,Description,Value\r\n1001,a,5\r\n1002,b,7\r\n1001,c,9\r\n";
    writeFile(dir / "twice.csv", twice);
    const ProgramRun same =
        vornctl({"--driver", "sim", "--trace", (dir / "wire.txt").string(), "table", "send-changed",
                 (dir / "twice.csv").string(), "--baseline", (dir / "twice.csv").string()});
    EXPECT_EQ(same.exitCode, 0) << same.err;
    EXPECT_EQ(same.out, "");
    EXPECT_EQ(readFile(dir / "wire.txt").find("TX 1001="), std::string::npos);
    EXPECT_NE(same.err.find("parameter 1001 is in rows 1 and 3"), std::string::npos) << same.err;

    // Only the second 1001 changed: only it is sent.
    writeFile(dir / "edited.csv",
              "4\r\n3\r\nParam,Description,Value\r\n1001,a,5\r\n1002,b,7\r\n1001,c,4\r\n");
    const ProgramRun one =
        vornctl({"--driver", "sim", "table", "send-changed", (dir / "edited.csv").string(),
                 "--baseline", (dir / "twice.csv").string()});
    EXPECT_EQ(one.exitCode, 0) << one.err;
    EXPECT_EQ(one.out, "1001\t1001=4\n");
}

TEST(VornctlTableSendChanged, NothingToSendOpensNoBoardAndBadInputSendsNothing) {
    TempFolder dir;
    writeFile(dir / "base.csv", baseline);
    // A silent board would fail the ready wait: nothing to send never gets there.
    const ProgramRun same =
        vornctl({"--driver", "sim", "--sim", "silent=1", "table", "send-changed",
                 (dir / "base.csv").string(), "--baseline", (dir / "base.csv").string()});
    EXPECT_EQ(same.exitCode, 0) << same.err;
    EXPECT_EQ(same.out, "");

    const ProgramRun noBaseline =
        vornctl({"--driver", "sim", "table", "send-changed", (dir / "base.csv").string()});
    EXPECT_EQ(noBaseline.exitCode, 2);
    EXPECT_NE(noBaseline.err.find("--baseline"), std::string::npos) << noBaseline.err;

    std::string bad = edited;
    bad.replace(bad.find("70,New,5"), 8, "70,New,x");
    writeFile(dir / "bad.csv", bad);
    const ProgramRun r = vornctl({"--driver", "sim", "--trace", (dir / "wire.txt").string(), "table",
                                  "send-changed", (dir / "bad.csv").string(), "--baseline",
                                  (dir / "base.csv").string()});
    EXPECT_EQ(r.exitCode, 7);
    EXPECT_NE(r.err.find("\"x\" is not a whole number; nothing was sent"), std::string::npos) << r.err;
    EXPECT_EQ(readFile(dir / "wire.txt").find("TX 900"), std::string::npos);
}

}  // namespace
}  // namespace vorn::clitest
