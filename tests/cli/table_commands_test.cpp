// The table commands on files and on the simulated board in the process:
// normalize writes exactly what the tester writes, read fills a template from
// the board, compare lists what differs, and a table with a bad value sends
// nothing.

#include <gtest/gtest.h>

#include "tests/cli/vornctl_runner.h"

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

// A spreadsheet's line break inside a quoted cell moves no row.
TEST(VornctlTable, NormalizeKeepsAQuotedLineBreakInItsCell) {
    TempFolder dir;
    const std::string spread =
        "4\r\n3\r\nParam,Description,Value\r\n1001,a,5\r\n1002,\"two\r\nline\",6\r\n1003,c,7\r\n";
    writeFile(dir / "spread.csv", spread);
    const ProgramRun r = vornctl({"table", "normalize", (dir / "spread.csv").string(), "-"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, spread);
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
    // A negative answer is an answer: named with what the board said, apart
    // from the parameters that said nothing.
    const ProgramRun r =
        vornctl({"--driver", "sim", "--sim", "reply.65=65=-9", "table", "read",
                 (dir / "read.csv").string(), "--template", (dir / "small.csv").string()});
    EXPECT_EQ(r.exitCode, 6);
    EXPECT_NE(r.err.find("1 parameter answered a negative value: 65=-9"), std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("did not answer"), std::string::npos) << r.err;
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

// Every reply 300 ms late, past the 200 ms a set line waits: no row is
// acknowledged by the late answer to the row before it.
TEST(VornctlTable, SendCountsAReplyOnlyForItsOwnParameter) {
    TempFolder dir;
    writeFile(dir / "small.csv", smallTable);
    const std::string trace = (dir / "trace.txt").string();
    const ProgramRun r =
        vornctl({"--driver", "sim", "--virtual-time", "--sim", "latency_ms=1,slow=300", "--trace",
                 trace, "table", "send", (dir / "small.csv").string()});
    EXPECT_EQ(r.exitCode, 4) << r.err;
    EXPECT_EQ(r.out, "900\t-9999\n65\t-9999\n1240\t-9999\n");
    EXPECT_NE(r.err.find("3 parameters were not acknowledged: 900, 65, 1240"), std::string::npos)
        << r.err;
    // The bytes sent are the set lines as ever.
    const std::string wire = readFile(trace);
    for (const char* line : {"TX 900=1!\\r\n", "TX 65=3!\\r\n", "TX 1240=1!\\r\n"})
        EXPECT_NE(wire.find(line), std::string::npos) << line << wire;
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

// A hand-made or cut-down table of one to five columns: without a value
// column every command stops before the board is asked anything; with one,
// the cells it lacks read as empty.
TEST(VornctlTable, NarrowTablesUseOnlyCellsThatExist) {
    TempFolder dir;
    const std::vector<std::string> full = {"Param,Description,Value,Editor,Max", "900,Perc,1,None,9",
                                           "#,Group,,,", "901,Vol,2,Scroll,9"};
    for (int width = 1; width <= 5; ++width) {
        SCOPED_TRACE(std::to_string(width) + " columns");
        std::string table = "4\r\n" + std::to_string(width) + "\r\n";
        for (const std::string& row : full) {
            size_t end = 0;
            for (int c = 0; c < width; ++c) end = row.find(',', end + (c ? 1 : 0));
            table += row.substr(0, end) + "\r\n";
        }
        const std::string file = (dir / "narrow.csv").string();
        writeFile(file, table);
        const std::string trace = (dir / "trace.txt").string();
        const ProgramRun send = vornctl({"--driver", "sim", "--trace", trace, "table", "send", file});
        const ProgramRun read = vornctl({"--driver", "sim", "--sim", "reply.900=900=5", "table", "read",
                                         (dir / "read.csv").string(), "--template", file});
        const ProgramRun compare = vornctl({"--driver", "sim", "table", "compare", file});
        if (width < 3) {
            for (const ProgramRun* r : {&send, &read, &compare}) {
                EXPECT_EQ(r->exitCode, 7) << r->err;
                EXPECT_NE(r->err.find("narrow.csv: the table has " + std::to_string(width) + " column"),
                          std::string::npos)
                    << r->err;
                EXPECT_NE(r->err.find("and no value column (column 3)"), std::string::npos) << r->err;
            }
            EXPECT_FALSE(traceSentAnything(trace)) << readFile(trace);
            EXPECT_FALSE(std::filesystem::exists(dir / "read.csv"));
            continue;
        }
        EXPECT_EQ(send.exitCode, 0) << send.err;
        EXPECT_EQ(send.out, "900\t900=1\n901\t901=2\n");
        EXPECT_EQ(read.exitCode, 0) << read.err;
        EXPECT_NE(readFile(dir / "read.csv").find("\r\n900,Perc,5"), std::string::npos) << readFile(dir / "read.csv");
        EXPECT_EQ(compare.exitCode, 8) << compare.err;
        EXPECT_EQ(compare.out, "900\t1\t0\tPerc\n901\t2\t0\tVol\n");
        std::filesystem::remove(dir / "read.csv");
    }
}

// A table read whose output cannot be written fails before the board is
// asked anything, and a ready board costs one exchange before the rows.
TEST(VornctlTable, ReadChecksItsOutputFirstAndAReadyBoardCostsOneExchange) {
    TempFolder dir;
    writeFile(dir / "small.csv", smallTable);
    const std::string trace = (dir / "trace.txt").string();
    const ProgramRun missing =
        vornctl({"--driver", "sim", "--virtual-time", "--trace", trace, "table", "read",
                 (dir / "no/such/folder/out.csv").string(), "--template", (dir / "small.csv").string()});
    EXPECT_EQ(missing.exitCode, 7);
    EXPECT_NE(missing.err.find("does not exist"), std::string::npos) << missing.err;
    EXPECT_NE(missing.err.find("Nothing was read from the board"), std::string::npos) << missing.err;
    EXPECT_FALSE(traceSentAnything(trace)) << readFile(trace);

    // The first row's query follows the ready reply at once (the board's
    // pace in virtual time), not after the windows' 250 ms pause.
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"table", "read", (dir / "out.csv").string(), "--template",
                                   (dir / "small.csv").string()},
          std::vector<std::string>{"table", "send", (dir / "small.csv").string()},
          std::vector<std::string>{"table", "compare", (dir / "small.csv").string()}}) {
        std::filesystem::remove(trace);
        std::vector<std::string> args = {"--driver", "sim", "--virtual-time", "--trace", trace};
        args.insert(args.end(), command.begin(), command.end());
        const ProgramRun r = vornctl(args);
        EXPECT_NE(r.exitCode, -1) << command[1];
        const std::vector<std::string> wire = lines(readFile(trace));
        ASSERT_GE(wire.size(), 4u) << readFile(trace);
        EXPECT_NE(wire[1].find(" TX 253?\\r"), std::string::npos) << wire[1];
        EXPECT_NE(wire[2].find(" RX 253="), std::string::npos) << wire[2];
        EXPECT_EQ(wire[3].find(" TX 253?"), std::string::npos) << command[1] << ": " << wire[3];
        EXPECT_LT(std::stod(wire[3]) - std::stod(wire[2]), 0.05) << command[1] << ":\n" << readFile(trace);
    }
}

// Encodings: a UTF-8 file without mark and a Windows-1252 file are read as
// such; a table is written in Windows-1252 while every character fits, else
// as UTF-8 with mark, which stderr names.
TEST(VornctlTable, NormalizeKeepsEveryCharacter) {
    TempFolder dir;
    writeFile(dir / "linux.csv", "1\n2\n988,Lautst\xC3\xA4rke\xE2\x82\xAC\n");
    const ProgramRun narrow =
        vornctl({"table", "normalize", (dir / "linux.csv").string(), (dir / "out.csv").string()});
    EXPECT_EQ(narrow.exitCode, 0) << narrow.err;
    EXPECT_EQ(readFile(dir / "out.csv"), "1\r\n2\r\n988,Lautst\xE4rke\x80\r\n");
    EXPECT_TRUE(narrow.err.empty()) << narrow.err;
    // Read back as Windows-1252: the same file again.
    EXPECT_EQ(vornctl({"table", "normalize", (dir / "out.csv").string(), (dir / "out.csv").string()}).exitCode, 0);
    EXPECT_EQ(readFile(dir / "out.csv"), "1\r\n2\r\n988,Lautst\xE4rke\x80\r\n");

    writeFile(dir / "wide.csv", "1\n2\n988,\xCE\xA9\n");
    const ProgramRun wide = vornctl({"table", "normalize", (dir / "wide.csv").string(), "-"});
    EXPECT_EQ(wide.exitCode, 0) << wide.err;
    EXPECT_EQ(wide.out, "\xEF\xBB\xBF" "1\r\n2\r\n988,\xCE\xA9\r\n");
    EXPECT_NE(wide.err.find("\xCE\xA9\", which Windows-1252 cannot hold: saved as UTF-8 with byte-order mark"),
              std::string::npos)
        << wide.err;
}

}  // namespace
}  // namespace vorn::clitest
