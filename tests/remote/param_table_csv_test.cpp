// The parameter table's CSV format: field rules, round trips of the cases a
// hand-edited or foreign file brings, encodings, and the file errors.

#include "remote/param_table_csv.h"
#include "remote/text_encoding.h"
#include "tests/support/build_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>

namespace vorn::remote {
namespace {

namespace fs = std::filesystem;
using Fields = std::vector<std::string>;

}  // namespace

// Readable failures: a table prints as its file text.
void PrintTo(const ParamTable& t, std::ostream* os) { *os << testing::PrintToString(formatTable(t)); }

namespace {

// ---- the field rules of one row line ------------------------------------------

struct SplitCase {
    const char* name;
    std::string line;
    Fields fields;
};
void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

class SplitRowLine : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitRowLine, GivesTheFields) { EXPECT_EQ(splitRowLine(GetParam().line), GetParam().fields); }

INSTANTIATE_TEST_SUITE_P(
    Fields, SplitRowLine,
    testing::Values(
        SplitCase{"Plain", "400,Upper 16',0,Scroll,125", {"400", "Upper", "16'", "0", "Scroll", "125"}},
        SplitCase{"QuotedBlank", "900,\"Perc ON\",0", {"900", "Perc ON", "0"}},
        SplitCase{"DoubledQuote", "1,\"say \"\"hi\"\"\",2", {"1", "say \"hi\"", "2"}},
        SplitCase{"EmptyBetweenCommas", "1,,3", {"1", "", "3"}},
        SplitCase{"CommaAtEnd", "1,2,", {"1", "2", ""}},
        SplitCase{"CommaAndBlankAtEnd", "1,2, ", {"1", "2"}},
        SplitCase{"BlanksAroundFieldsSkipped", "  1 ,\t2  , 3", {"1", "2", "3"}},
        SplitCase{"UnquotedBlankStartsNextField", "a b,c", {"a", "b", "c"}},
        SplitCase{"TextAfterClosingQuoteIsNextField", "\"ab\"cd,e", {"ab", "cd", "e"}},
        SplitCase{"UnclosedQuoteRunsToEnd", "1,\"open, still", {"1", "open, still"}},
        SplitCase{"QuoteInsideUnquotedField", "ab\"c,d", {"ab\"c", "d"}},
        SplitCase{"TwoQuotesAreEmptyField", "\"\"", {""}},
        SplitCase{"EmptyLine", "", {}},
        SplitCase{"OnlyBlanks", "   ", {}},
        SplitCase{"LoneComma", ",", {"", ""}},
        SplitCase{"Latin1BytesAreText", "1,B\xF6hm", {"1", "B\xF6hm"}}),
    [](const auto& info) { return std::string(info.param.name); });

struct JoinCase {
    const char* name;
    Fields cells;
    std::string line;
};
void PrintTo(const JoinCase& c, std::ostream* os) { *os << c.name; }

class JoinRowLine : public testing::TestWithParam<JoinCase> {};

TEST_P(JoinRowLine, WritesTheLine) { EXPECT_EQ(joinRowLine(GetParam().cells), GetParam().line); }

INSTANTIATE_TEST_SUITE_P(
    Quoting, JoinRowLine,
    testing::Values(JoinCase{"Plain", {"400", "Drawbar", "0"}, "400,Drawbar,0"},
                    JoinCase{"Blank", {"900", "Perc ON"}, "900,\"Perc ON\""},
                    JoinCase{"Quote", {"say \"hi\""}, "\"say \"\"hi\"\"\""},
                    JoinCase{"Comma", {"a,b", "c"}, "\"a,b\",c"},
                    JoinCase{"ControlCharacter", {"a\tb", "\x01"}, "\"a\tb\",\"\x01\""},
                    JoinCase{"EmptyCellsAsNothing", {"1", "", "3", ""}, "1,,3,"},
                    JoinCase{"SingleBlankIsQuoted", {" "}, "\" \""},
                    JoinCase{"SingleEmptyCell", {""}, "\"\""},
                    JoinCase{"LineBreakStaysQuoted", {"a\r\nb"}, "\"a\r\nb\""},
                    JoinCase{"HighLatin1Unquoted", {"B\xF6hm"}, "B\xF6hm"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- whole files ------------------------------------------------------------

ParamTable tableOf(std::initializer_list<Fields> rows, int32_t cols = 5) {
    ParamTable t(int32_t(rows.size()), cols);
    int32_t r = 0;
    for (const Fields& row : rows) {
        for (size_t c = 0; c < row.size(); ++c) t.setCell(int32_t(c), r, row[c]);
        ++r;
    }
    return t;
}

std::string utf16(const std::u16string& s, bool bigEndian) {
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t ch : s) {
        const char hi = char(ch >> 8), lo = char(ch & 0xFF);
        out += bigEndian ? hi : lo;
        out += bigEndian ? lo : hi;
    }
    return out;
}

struct FileCase {
    const char* name;
    std::string bytes;
    ParamTable table;   // what loading the bytes gives
    std::string saved;  // what saving that table writes
};
void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

class TableRoundTrip : public testing::TestWithParam<FileCase> {};

// An empty cell is saved as nothing between two commas and so comes back as
// one blank; every other cell comes back as it was.
ParamTable withEmptyCellsAsBlanks(ParamTable t) {
    for (int32_t r = 0; r < t.rowCount(); ++r)
        for (int32_t c = 0; c < t.colCount(); ++c)
            if (t.cell(c, r).empty()) t.setCell(c, r, " ");
    return t;
}

// Load the bytes, compare the grid, save it, compare the bytes, and load the
// saved bytes again.
TEST_P(TableRoundTrip, LoadsSavesAndLoadsAgain) {
    const FileCase& c = GetParam();
    const ParamTable loaded = parseTable(c.bytes, "case.csv");
    EXPECT_EQ(loaded, c.table);
    const std::string saved = formatTable(loaded);
    EXPECT_EQ(saved, c.saved);
    EXPECT_EQ(parseTable(saved, "saved.csv"), withEmptyCellsAsBlanks(loaded));
}

INSTANTIATE_TEST_SUITE_P(
    EdgeCases, TableRoundTrip,
    testing::Values(
        FileCase{"BlankInsideCell", "2\r\n2\r\nP,T\r\n900,\"Perc ON\"\r\n",
                 tableOf({{"P", "T"}, {"900", "Perc ON"}}, 2), "2\r\n2\r\nP,T\r\n900,\"Perc ON\"\r\n"},
        FileCase{"DoubleQuote", "1\r\n2\r\n1,\"12\"\" pipe\"\r\n", tableOf({{"1", "12\" pipe"}}, 2),
                 "1\r\n2\r\n1,\"12\"\" pipe\"\r\n"},
        // An empty field is kept as one blank, which is then written quoted.
        FileCase{"EmptyCellReadsAsBlank", "1\r\n3\r\n1,,3\r\n", tableOf({{"1", " ", "3"}}, 3),
                 "1\r\n3\r\n1,\" \",3\r\n"},
        // Missing fields leave the rest of the row empty: written as nothing.
        FileCase{"MissingFieldsStayEmpty", "1\r\n3\r\n7\r\n", tableOf({{"7", "", ""}}, 3),
                 "1\r\n3\r\n7,,\r\n"},
        FileCase{"UnquotedBlankShiftsFields", "1\r\n4\r\n900,Perc ON,0\r\n",
                 tableOf({{"900", "Perc", "ON", "0"}}, 4), "1\r\n4\r\n900,Perc,ON,0\r\n"},
        FileCase{"MoreFieldsThanColumns", "1\r\n2\r\na,b,c,d\r\n", tableOf({{"a", "b"}}, 2),
                 "1\r\n2\r\na,b\r\n"},
        FileCase{"CommaAtEndOfLine", "1\r\n3\r\na,b,\r\n", tableOf({{"a", "b", " "}}, 3),
                 "1\r\n3\r\na,b,\" \"\r\n"},
        // Cells are UTF-8 inside; a table that fits Windows-1252 is saved in it.
        FileCase{"Utf8Bom", "\xEF\xBB\xBF" "1\r\n2\r\n988,B\xC3\xB6hm \xE2\x82\xAC\r\n",
                 tableOf({{"988", "B\xC3\xB6hm"}}, 2), "1\r\n2\r\n988,B\xF6hm\r\n"},
        FileCase{"Utf8BomEuroIsWindows1252", "\xEF\xBB\xBF" "1\n1\n\"\xE2\x82\xAC 5\"\n",
                 tableOf({{"\xE2\x82\xAC 5"}}, 1), "1\r\n1\r\n\"\x80 5\"\r\n"},
        FileCase{"Utf16LeBom", utf16(u"1\r\n2\r\n988,\"B\u00f6hm Sine\"\r\n", false),
                 tableOf({{"988", "B\xC3\xB6hm Sine"}}, 2), "1\r\n2\r\n988,\"B\xF6hm Sine\"\r\n"},
        FileCase{"Utf16BeBom", utf16(u"1\n2\n1,\u20ac\n", true), tableOf({{"1", "\xE2\x82\xAC"}}, 2),
                 "1\r\n2\r\n1,\x80\r\n"},
        FileCase{"Utf16SurrogatePairSavedAsUtf8WithMark", utf16(u"1\n1\nOrgan\U0001F3B9\n", false),
                 tableOf({{"Organ\xF0\x9F\x8E\xB9"}}, 1),
                 "\xEF\xBB\xBF" "1\r\n1\r\nOrgan\xF0\x9F\x8E\xB9\r\n"},
        // What Linux editors write: UTF-8 without a mark.
        FileCase{"Utf8WithoutBom", "1\r\n2\r\n988,Lautst\xC3\xA4rke\r\n",
                 tableOf({{"988", "Lautst\xC3\xA4rke"}}, 2), "1\r\n2\r\n988,Lautst\xE4rke\r\n"},
        // Not UTF-8 without a mark: Windows-1252, where 0x80 is the euro sign
        // and the unassigned bytes stay what they were.
        FileCase{"Windows1252WithoutBom", "1\r\n2\r\n988,B\xF6hm\x80\x81\r\n",
                 tableOf({{"988", "B\xC3\xB6hm\xE2\x82\xAC\xC2\x81"}}, 2),
                 "1\r\n2\r\n988,B\xF6hm\x80\x81\r\n"},
        FileCase{"OutsideWindows1252SavedAsUtf8WithMark", "\xEF\xBB\xBF" "1\r\n1\r\n\xCE\xA9\r\n",
                 tableOf({{"\xCE\xA9"}}, 1), "\xEF\xBB\xBF" "1\r\n1\r\n\xCE\xA9\r\n"},
        // "\xC3\x83\xC2\xA4" in Windows-1252 is C3 A4, which would read back
        // as UTF-8 "\xC3\xA4": such a table is saved as UTF-8 with mark.
        FileCase{"Windows1252BytesThatWouldReadAsUtf8", "\xEF\xBB\xBF" "1\r\n1\r\n\xC3\x83\xC2\xA4\r\n",
                 tableOf({{"\xC3\x83\xC2\xA4"}}, 1),
                 "\xEF\xBB\xBF" "1\r\n1\r\n\xC3\x83\xC2\xA4\r\n"},
        FileCase{"CrOnlyLineEnds", "2\r2\rP,V\r5,7\r", tableOf({{"P", "V"}, {"5", "7"}}, 2),
                 "2\r\n2\r\nP,V\r\n5,7\r\n"},
        FileCase{"LfOnlyNoLastEnding", "2\n2\nP,V\n5,7", tableOf({{"P", "V"}, {"5", "7"}}, 2),
                 "2\r\n2\r\nP,V\r\n5,7\r\n"},
        // LF CR is two line ends, so the empty line between is a row.
        FileCase{"LfCrIsTwoEnds", "3\r\n2\r\nP\n\rx\r\n", tableOf({{"P"}, {""}, {"x"}}, 2),
                 "3\r\n2\r\nP,\r\n,\r\nx,\r\n"},
        FileCase{"SingleEmptyColumn", "2\r\n1\r\n\"\"\r\n\r\n", tableOf({{" "}, {""}}, 1),
                 "2\r\n1\r\n\" \"\r\n\"\"\r\n"},
        // A spreadsheet's line break inside a quoted cell: the cell is read
        // whole and written back quoted, and no row moves.
        FileCase{"QuotedLineBreakReadWhole",
                 "4\r\n3\r\nP,T,V\r\n1001,a,5\r\n1002,\"two\r\nline\",6\r\n1003,c,7\r\n",
                 tableOf({{"P", "T", "V"}, {"1001", "a", "5"}, {"1002", "two\r\nline", "6"}, {"1003", "c", "7"}}, 3),
                 "4\r\n3\r\nP,T,V\r\n1001,a,5\r\n1002,\"two\r\nline\",6\r\n1003,c,7\r\n"},
        FileCase{"QuotedLineBreaksAndQuotesAcrossLines", "2\r\n2\r\n\"a\n\"\"b\"\"\n\",x\r\ny,z\r\n",
                 tableOf({{"a\n\"b\"\n", "x"}, {"y", "z"}}, 2), "2\r\n2\r\n\"a\n\"\"b\"\"\n\",x\r\ny,z\r\n"},
        // A quote never closed runs to the end of its own line, as before.
        FileCase{"UnclosedQuoteEndsWithItsLine", "2\r\n2\r\na,\"open\r\nb,\"c d\"\r\n",
                 tableOf({{"a", "open"}, {"b", "c d"}}, 2), "2\r\n2\r\na,open\r\nb,\"c d\"\r\n"},
        FileCase{"ExtraLinesIgnored", "1\r\n1\r\nx\r\ny\r\n", tableOf({{"x"}}, 1), "1\r\n1\r\nx\r\n"},
        FileCase{"CountsWithBlanks", " 1 \r\n\t2\r\na,b\r\n", tableOf({{"a", "b"}}, 2),
                 "1\r\n2\r\na,b\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Any table whose cells hold no line break and no empty text survives a save
// and a load exactly: quoting, blanks at the edges, control characters,
// Windows-1252's own characters and characters beyond it.
TEST(TableRoundTrip, RandomTablesSurviveExactly) {
    // Every character of Windows-1252 but the line ends, then some beyond it.
    std::vector<std::string> pool;
    for (int b = 1; b < 256; ++b)
        if (b != '\r' && b != '\n') pool.push_back(cp1252ToUtf8(std::string(1, char(b))));
    for (const char* wide : {"\xCE\xA9", "\xE2\x88\x9A", "\xF0\x9F\x8E\xB9"})
        pool.push_back(wide);
    std::mt19937 rng(20240517);
    int utf8Files = 0;
    for (int round = 0; round < 300; ++round) {
        const int32_t rows = 1 + int32_t(rng() % 6), cols = 1 + int32_t(rng() % 6);
        // Half of the tables stay within Windows-1252.
        const size_t choices = round % 2 ? pool.size() : pool.size() - 3;
        ParamTable t(rows, cols);
        for (int32_t r = 0; r < rows; ++r)
            for (int32_t c = 0; c < cols; ++c) {
                std::string s;
                for (size_t n = 1 + rng() % 6; n > 0; --n) s += pool[rng() % choices];
                t.setCell(c, r, s);
            }
        const EncodedTable saved = encodeTable(t);
        utf8Files += saved.encoding == TableEncoding::Utf8WithMark;
        if (round % 2 == 0) {
            EXPECT_EQ(saved.unfit, "") << "round " << round;
        }
        ASSERT_EQ(parseTable(saved.bytes, "random.csv"), t) << "round " << round;
    }
    EXPECT_GT(utf8Files, 30);  // both encodings were written
}

// ---- refused files ------------------------------------------------------------

struct BadCase {
    const char* name;
    std::string bytes;
    std::vector<std::string> inMessage;
};
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class BadTableFile : public testing::TestWithParam<BadCase> {};

TEST_P(BadTableFile, IsRefusedWithAMessageNamingFileAndProblem) {
    try {
        parseTable(GetParam().bytes, "/data/organ.csv");
        FAIL() << "no error";
    } catch (const TableFileError& e) {
        const std::string msg = e.what();
        EXPECT_NE(msg.find("/data/organ.csv"), std::string::npos) << msg;
        for (const std::string& part : GetParam().inMessage)
            EXPECT_NE(msg.find(part), std::string::npos) << msg << "\nlacks: " << part;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Errors, BadTableFile,
    testing::Values(
        BadCase{"RowCountNotANumber", "rows\r\n5\r\n", {"line 1", "\"rows\"", "row count"}},
        BadCase{"ColCountNotANumber", "1\r\n5x\r\na\r\n", {"line 2", "\"5x\"", "column count"}},
        BadCase{"RowCountOverflows32Bits", "99999999999\r\n5\r\n", {"line 1", "row count"}},
        BadCase{"EmptyFile", "", {"line 1", "missing"}},
        BadCase{"OnlyOneLine", "3\r\n", {"line 2", "missing"}},
        BadCase{"ZeroRows", "0\r\n5\r\n", {"row count 0", "at least 1"}},
        BadCase{"NegativeColumns", "1\r\n-5\r\nx\r\n", {"column count -5", "at least 1"}},
        BadCase{"FewerLinesThanAnnounced", "4\r\n2\r\na,b\r\nc,d\r\n", {"announces 4 rows", "ends after 2", "line 5"}},
        // Enough lines, but only if a quote were read as unclosed: refused,
        // naming the line, rather than rows moved on a guess.
        BadCase{"QuotedLineBreakLeavesTooFewRows", "3\r\n2\r\na,\"x\r\nb\",c\r\nd,e\r\n",
                {"line 3", "quoted field", "only 2 of the 3 rows", "nothing was loaded"}},
        BadCase{"RowCountExhaustingMemory", "2000000000\r\n5\r\n", {"row count 2000000000", "too large"}},
        BadCase{"ColCountExhaustingMemory", "2\r\n2000000000\r\na\r\nb\r\n", {"column count 2000000000", "too large"}},
        BadCase{"TooManyCells", "100000\r\n1000\r\n", {"too many cells"}},
        // A mark that does not fit the bytes after it: nothing is replaced.
        BadCase{"Utf8MarkOnWindows1252Bytes", "\xEF\xBB\xBF" "1\r\n1\r\nB\xF6hm\r\n",
                {"line 3", "marked as UTF-8", "0xF6", "nothing was loaded"}},
        BadCase{"Utf16MarkWithLoneSurrogate", utf16(u"1\n1\nx", false) + std::string("\x00\xDC", 2),
                {"marked as UTF-16", "offset 12"}},
        BadCase{"Utf16MarkWithOddByteCount", utf16(u"1\n1\nx", true) + std::string(1, '\0'),
                {"marked as UTF-16", "offset 12"}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- files on disk ------------------------------------------------------------

class TableFiles : public testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("vorn_table_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    static std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    static void write(const fs::path& p, const std::string& bytes) {
        std::ofstream(p, std::ios::binary) << bytes;
    }
    size_t entries() const { return size_t(std::distance(fs::directory_iterator(dir), {})); }

    fs::path dir;
    ParamTable table = tableOf({{"Param", "Text", "Value", "Editor", "Max"}, {"900", "Perc ON", "1", "Button", ""}});
};

TEST_F(TableFiles, SaveReplacesTheOldFileAndLeavesNoTemporaryFile) {
    const fs::path file = dir / "organ.csv";
    write(file, "old contents that are longer than the new table will be, by quite a lot\r\n");
    saveTableFile(table, file.string());
    EXPECT_EQ(read(file), formatTable(table));
    EXPECT_EQ(entries(), 1u);
    EXPECT_EQ(loadTableFile(file.string()), withEmptyCellsAsBlanks(table));
}

TEST_F(TableFiles, SaveKeepsTheRightsOfTheFileItReplaces) {
    const fs::path file = dir / "organ.csv";
    write(file, "1\r\n1\r\nx\r\n");
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    saveTableFile(table, file.string());
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(TableFiles, SaveThroughALinkReplacesTheFileItPointsTo) {
    const fs::path real = dir / "real.csv", link = dir / "link.csv";
    write(real, "1\r\n1\r\nx\r\n");
    fs::create_symlink(real, link);
    saveTableFile(table, link.string());
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(read(real), formatTable(table));
}

TEST_F(TableFiles, SaveThatCannotWriteNamesTheFileAndChangesNothing) {
    const fs::path missing = dir / "no such folder" / "organ.csv";
    try {
        saveTableFile(table, missing.string());
        FAIL() << "no error";
    } catch (const TableFileError& e) {
        EXPECT_NE(std::string(e.what()).find(missing.string()), std::string::npos) << e.what();
    }
    const fs::path folderInTheWay = dir / "organ.csv";
    fs::create_directory(folderInTheWay);
    EXPECT_THROW(saveTableFile(table, folderInTheWay.string()), TableFileError);
    EXPECT_TRUE(fs::is_directory(folderInTheWay));
    EXPECT_EQ(entries(), 1u);  // no temporary file left behind
}

// The console says when a table had to be written as UTF-8, and which
// character made it so.
TEST_F(TableFiles, SaveAnswersTheEncodingItChose) {
    const fs::path file = dir / "organ.csv";
    const EncodedTable narrow = saveTableFile(table, file.string());
    EXPECT_EQ(narrow.encoding, TableEncoding::Windows1252);
    EXPECT_EQ(encodingNote(narrow), "");

    ParamTable wide = table;
    wide.setCell(colText, 1, "Perc \xCE\xA9 \xE2\x82\xAC");
    const EncodedTable saved = saveTableFile(wide, file.string());
    EXPECT_EQ(saved.encoding, TableEncoding::Utf8WithMark);
    EXPECT_EQ(encodingNote(saved),
              "### The table holds \"\xCE\xA9\", which Windows-1252 cannot hold: saved as UTF-8 "
              "with byte-order mark.");
    EXPECT_TRUE(read(file).starts_with("\xEF\xBB\xBF" "2\r\n5\r\n"));
    EXPECT_EQ(loadTableFile(file.string()), withEmptyCellsAsBlanks(wide));
}

// What a long job checks before it starts: the same refusals as a save.
TEST_F(TableFiles, WritableCheckRefusesWhatSaveWouldAndWritesNothing) {
    EXPECT_NO_THROW(checkTableWritable((dir / "new.csv").string()));
    EXPECT_THROW(checkTableWritable((dir / "no such folder" / "organ.csv").string()), TableFileError);
    fs::create_directory(dir / "folder.csv");
    EXPECT_THROW(checkTableWritable((dir / "folder.csv").string()), TableFileError);
    EXPECT_EQ(entries(), 1u);
}

TEST_F(TableFiles, LoadOfAMissingFileNamesIt) {
    const std::string missing = (dir / "gone.csv").string();
    try {
        loadTableFile(missing);
        FAIL() << "no error";
    } catch (const TableFileError& e) {
        EXPECT_NE(std::string(e.what()).find(missing), std::string::npos) << e.what();
    }
}

// ---- the table model ----------------------------------------------------------

TEST(ParamTableModel, CellIntAndTitleRows) {
    const ParamTable t = tableOf({{"#", "Group"}, {"400", "x", " 17"}, {"401", "x", "(Error!)"}, {"-3", "x", "2147483648"}});
    EXPECT_TRUE(t.isTitleRow(0));
    EXPECT_FALSE(t.isTitleRow(1));
    EXPECT_EQ(t.cellInt(colNumber, 0), 0);
    EXPECT_EQ(t.cellInt(colValue, 1), 17);
    EXPECT_EQ(t.cellInt(colValue, 2), 0);
    EXPECT_EQ(t.cellInt(colNumber, 3), -3);
    EXPECT_EQ(t.cellInt(colValue, 3), 0);  // beyond 32 bits
    EXPECT_EQ(t.cellInt(colLimit, 1), 0);  // empty
}

// A file may have fewer columns than the program reads: such a cell reads as
// empty and is never written, and no address reaches into another row.
TEST(ParamTableModel, CellsOutsideTheTableReadEmptyAndAreNeverWritten) {
    for (int32_t cols = 1; cols <= 5; ++cols) {
        ParamTable t(3, cols);
        for (int32_t r = 0; r < 3; ++r) t.setCell(colNumber, r, std::to_string(900 + r));
        const ParamTable before = t;
        for (int32_t c : {-1, cols, cols + 1, 5})
            for (int32_t r : {-1, 0, 1, 2, 3}) {
                EXPECT_EQ(t.cell(c, r), "") << cols << " columns, cell " << c << "," << r;
                EXPECT_EQ(t.cellInt(c, r), 0);
                EXPECT_FALSE(t.setCell(c, r, "7"));
            }
        EXPECT_EQ(t, before) << cols << " columns";
        EXPECT_EQ(t.hasColumn(colValue), cols > colValue);
    }
}

TEST(ParamTableModel, ResizeKeepsTheCellsInside) {
    ParamTable t = tableOf({{"a", "b"}, {"c", "d"}}, 2);
    t.resize(3, 1);
    EXPECT_EQ(t, tableOf({{"a"}, {"c"}, {""}}, 1));
}

// ---- the table shipped with the program -----------------------------------------

TEST(DefaultTable, LoadsWithTitleRowsAndEveryEditorKind) {
    const ParamTable t = loadTableFile(vorn::buildpaths::sourcePath("remote/vorn5_organ.csv"));
    ASSERT_EQ(t.colCount(), 5);
    EXPECT_EQ(t.cell(colNumber, 0), "Param");
    std::set<std::string> kinds;
    int titles = 0;
    for (int32_t r = 1; r < t.rowCount(); ++r) {
        if (t.isTitleRow(r)) {
            ++titles;
            continue;
        }
        EXPECT_TRUE(parseDecimal(t.cell(colNumber, r))) << "row " << r;
        EXPECT_TRUE(parseDecimal(t.cell(colValue, r))) << "row " << r;
        kinds.insert(t.cell(colKind, r));
    }
    EXPECT_GE(titles, 5);
    for (const char* kind : {"Scroll", "DropDwn", "Button", "Bits", "None"}) EXPECT_TRUE(kinds.count(kind)) << kind;
}

}  // namespace
}  // namespace vorn::remote
