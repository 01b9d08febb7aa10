// The table commands on files and on the simulated board in the process:
// normalize writes exactly what the tester writes, read fills a template from
// the board, compare lists what differs, and a table with a bad value sends
// nothing.

#include <gtest/gtest.h>

#include "vornctl_runner.h"

namespace vorn::clitest {
namespace {

// A hand-edited table: LF and CR LF mixed, an unquoted blank that shifts the
// fields after it, a doubled quote, more fields than columns, a short row.
const std::string handTable =
    "4\n3\r\nParam,Description,Value\r\n#,Drawbars\n900,Perc ON,1\n901,\"say "
    "\"\"hi\"\"\",2,extra\n";
// What the tester saves for it.
const std::string testerTable =
    "4\r\n3\r\nParam,Description,Value\r\n#,Drawbars,\r\n900,Perc,ON\r\n"
    "901,\"say \"\"hi\"\"\",2\r\n";

// Three parameters under a title row, as a station's own small table.
const std::string smallTable =
    "5\r\n5\r\nParam,Description,Value,Editor,Max\r\n#,Group,,,\r\n900,\"Perc ON\",1,Button,\r\n"
    "65,\"Test port\",3,DropDwn,7\r\n1240,\"Scan core\",1,None,\r\n";

TEST(VornctlTable, NormalizeWritesTheTableAsTheTesterDoes) {
    TempFolder dir;
    writeFile(dir / "hand.csv", handTable);
    const ProgramRun r =
        vornctl({"table", "normalize", (dir / "hand.csv").string(), (dir / "out.csv").string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readFile(dir / "out.csv"), testerTable);

    // In place, and through standard input and output.
    const ProgramRun inPlace =
        vornctl({"table", "normalize", (dir / "hand.csv").string(), (dir / "hand.csv").string()});
    EXPECT_EQ(inPlace.exitCode, 0) << inPlace.err;
    EXPECT_EQ(readFile(dir / "hand.csv"), testerTable);
    RunOptions piped;
    piped.input = handTable;
    const ProgramRun pipe = vornctl({"table", "normalize", "-", "-"}, piped);
    EXPECT_EQ(pipe.exitCode, 0) << pipe.err;
    EXPECT_EQ(pipe.out, testerTable);
}

TEST(VornctlTable, NormalizeRefusesWhatIsNoTableAndKeepsTheTarget) {
    TempFolder dir;
    writeFile(dir / "keep.csv", "precious");
    struct Case {
        const char* name;
        std::string bytes;
        const char* message;
    };
    for (const Case& c :
         {Case{"no count", "x\r\n5\r\n", "row count"},
          Case{"rows missing", "9\r\n2\r\na,b\r\n", "line"}, Case{"empty", "", ""}}) {
        writeFile(dir / "in.csv", c.bytes);
        const ProgramRun r =
            vornctl({"table", "normalize", (dir / "in.csv").string(), (dir / "keep.csv").string()});
        EXPECT_EQ(r.exitCode, 7) << c.name;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << r.err;
        EXPECT_EQ(readFile(dir / "keep.csv"), "precious") << c.name;
    }
    const ProgramRun missing = vornctl({"table", "normalize", (dir / "none.csv").string(), "-"});
    EXPECT_EQ(missing.exitCode, 7);
    const ProgramRun unwritable = vornctl(
        {"table", "normalize", (dir / "keep.csv").string(), (dir / "no/such/dir.csv").string()});
    EXPECT_EQ(unwritable.exitCode, 7);
}

TEST(VornctlTable, ReadFillsTheTemplateWithTheBoardsValues) {
    TempFolder dir;
    writeFile(dir / "small.csv", smallTable);
    const ProgramRun r =
        vornctl({"--driver", "sim", "--sim", "core=4,reply.900=900=1", "table", "read",
                 (dir / "read.csv").string(), "--template", (dir / "small.csv").string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readFile(dir / "read.csv"),
              "5\r\n5\r\nParam,Description,Value,Editor,Max\r\n#,Group,\" \",\" \",\" \"\r\n"
              "900,\"Perc ON\",1,Button,\" \"\r\n65,\"Test port\",0,DropDwn,7\r\n"
              "1240,\"Scan core\",4,None,\" \"\r\n");

    // The shipped table is the default template; "-" writes to stdout.
    const ProgramRun shipped = vornctl({"--driver", "sim", "--virtual-time", "table", "read", "-"});
    EXPECT_EQ(shipped.exitCode, 0) << shipped.err;
    EXPECT_EQ(shipped.out.rfind("103\r\n5\r\nParam,Description,Value,Editor,Max\r\n", 0), 0u);
}

TEST(VornctlTable, ReadNamesTheParametersThatDidNotAnswer) {
    TempFolder dir;
    writeFile(dir / "small.csv", smallTable);
    // A negative answer is what a silent parameter reads as.
    const ProgramRun r =
        vornctl({"--driver", "sim", "--sim", "reply.65=65=-9", "table", "read",
                 (dir / "read.csv").string(), "--template", (dir / "small.csv").string()});
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_NE(r.err.find("1 parameter did not answer: 65"), std::string::npos) << r.err;
    EXPECT_NE(readFile(dir / "read.csv").find("65,\"Test port\",(Error!),"), std::string::npos);

    const ProgramRun garbled =
        vornctl({"--driver", "sim", "--sim", "reply.65=what", "table", "read",
                 (dir / "g.csv").string(), "--template", (dir / "small.csv").string()});
    EXPECT_EQ(garbled.exitCode, 6);
    EXPECT_NE(garbled.err.find("parameter 65 holds no number"), std::string::npos) << garbled.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "g.csv"));

    const ProgramRun silent =
        vornctl({"--driver", "sim", "--virtual-time", "--sim", "silent=1", "table", "read",
                 (dir / "s.csv").string(), "--template", (dir / "small.csv").string()});
    EXPECT_EQ(silent.exitCode, 4);
    EXPECT_FALSE(std::filesystem::exists(dir / "s.csv"));
}

TEST(VornctlTable, CompareListsTheRowsThatDiffer) {
    TempFolder dir;
    // The board holds 0 everywhere but the scan core (1); 900 wants 1, 65
    // wants 3, and "01" is the number 1.
    writeFile(dir / "small.csv", smallTable);
    const ProgramRun r =
        vornctl({"--driver", "sim", "table", "compare", (dir / "small.csv").string()});
    EXPECT_EQ(r.exitCode, 8) << r.err;
    EXPECT_EQ(r.out, "900\t1\t0\tPerc ON\n65\t3\t0\tTest port\n");
    EXPECT_NE(r.err.find("2 of 3 parameters differ"), std::string::npos) << r.err;

    const ProgramRun same = vornctl({"--driver", "sim", "--sim", "reply.900=900=01,reply.65=65=3",
                                     "table", "compare", (dir / "small.csv").string()});
    EXPECT_EQ(same.exitCode, 0) << same.err << same.out;
    EXPECT_TRUE(same.out.empty());
}

TEST(VornctlTable, SendChecksEveryRowBeforeItSendsAny) {
    TempFolder dir;
    std::string bad = smallTable;
    bad.replace(bad.find("1240,\"Scan core\",1"), 18, "1240,\"Scan core\",(Error!)");
    writeFile(dir / "bad.csv", bad);
    const std::string trace = (dir / "trace.txt").string();
    const ProgramRun r =
        vornctl({"--driver", "sim", "--trace", trace, "table", "send", (dir / "bad.csv").string()});
    EXPECT_EQ(r.exitCode, 7);
    EXPECT_NE(r.err.find("row 4: value \"(Error!)\" is not a whole number; nothing was sent"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(traceSentAnything(trace)) << readFile(trace);

    writeFile(dir / "small.csv", smallTable);
    const ProgramRun ok = vornctl({"--driver", "sim", "--trace", trace, "table", "send", "--eeprom",
                                   (dir / "small.csv").string()});
    EXPECT_EQ(ok.exitCode, 0) << ok.err;
    EXPECT_EQ(ok.out, "900\t900=1\n65\t65=3\n1240\t1240=1\n");
    // Every value after its own write enable.
    const std::string wire = readFile(trace);
    size_t wens = 0;
    for (size_t at = wire.find("TX wen=1\\r"); at != std::string::npos;
         at = wire.find("TX wen=1\\r", at + 1))
        ++wens;
    EXPECT_EQ(wens, 3u) << wire;
}

}  // namespace
}  // namespace vorn::clitest
