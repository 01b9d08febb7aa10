#pragma once
// The parameter table's CSV file. Line 1 holds RowCount, line 2 ColCount, then
// one line per grid row (header row first), each the comma-separated list of
// its ColCount cells, every line ended by CR LF; CR, LF or CR LF end a line
// when it is read. The cells are UTF-8 inside the program. Written in
// Windows-1252 without a byte-order mark, as the existing tools read it, when
// every character fits; otherwise as UTF-8 with the mark. No character is
// ever replaced: a file that cannot be decoded is refused.
//
// Plain C++ on purpose: no widgets and no link library, so the format can be
// tested, benchmarked and fuzzed on its own.

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "remote/param_table.h"

namespace vorn::remote {

// A table file could not be read or written. what() names the file and says
// what went wrong, ready for a message box.
class TableFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// ---- one row line ------------------------------------------------------------

// Splits a row line into its fields: characters with codes 1 to 32 before and
// after a field are skipped; a field starting with a double quote runs to the
// closing quote (two quotes inside stand for one, an unclosed quote runs to the
// end of the line); any other field ends at a comma or at a character with a
// code from 1 to 32, so an unquoted blank starts the next field; a comma at
// the very end adds one empty field. An empty line has no fields.
std::vector<std::string> splitRowLine(std::string_view line);

// Joins cells into a row line: "," between cells, nothing after the last. A
// cell holding a double quote, a comma or any character with a code from 1 to
// 32 is enclosed in double quotes with its quotes doubled (a line break inside
// a cell stays inside the quotes, where parseTable reads it back as part of
// the cell); a row of a single empty cell is written as two double quotes.
std::string joinRowLine(const std::vector<std::string>& cells);
void appendRowLine(std::string& out, const ParamTable& table, int32_t row);

// Puts the fields of one row line into a table row: the row is emptied, field
// k goes to column k, an empty field is stored as one blank (so the fields
// after it keep their columns), fields beyond ColCount are dropped.
void placeFields(ParamTable& table, int32_t row, const std::vector<std::string>& fields);

// ---- the whole file ----------------------------------------------------------

enum class TableEncoding {
    Ascii,         // no byte above 127: all encodings agree
    Windows1252,   // no mark, not UTF-8
    Utf8,          // no mark, well-formed UTF-8 with bytes above 127
    Utf8WithMark,  // EF BB BF
    Utf16LE,       // FF FE
    Utf16BE,       // FE FF
};

struct DecodedTableText {
    std::string text;  // UTF-8, without the mark
    TableEncoding encoding = TableEncoding::Ascii;
};

// The file's bytes as UTF-8 text. A UTF-8 (EF BB BF) or UTF-16 (FF FE, FE FF)
// byte-order mark selects that encoding and is dropped; without one, bytes
// that are well-formed UTF-8 are UTF-8 and anything else is Windows-1252
// (0x80 is the euro sign). Throws TableFileError, naming `fileName` and the
// place, when the bytes after a mark do not fit it.
DecodedTableText decodeTableText(std::string_view bytes, const std::string& fileName);

// Splits text into lines: CR, LF and CR LF each end a line; a last line
// without an ending still counts, an ending after it adds no empty line.
std::vector<std::string_view> splitLines(std::string_view text);

// Builds a table from a file's bytes. `fileName` is used in messages only.
// Row lines are read as splitRowLine reads them, except that a quoted field
// whose closing quote (one a field may end at) lies on a later line is read
// whole, line breaks included, and its row ends after it.
// Throws TableFileError when line 1 or 2 is not a decimal integer, when a
// count is below 1 or too large to hold, or when fewer row lines follow than
// line 1 announces (also when they do only because of a field read over its
// line break: the message names the line); nothing is half-built then.
ParamTable parseTable(std::string_view bytes, const std::string& fileName);

// The file's text for a table (UTF-8, no mark): the two counts, then every
// row, each line ended by CR LF.
std::string formatTableText(const ParamTable& table);

struct EncodedTable {
    std::string bytes;
    TableEncoding encoding = TableEncoding::Windows1252;  // or Utf8WithMark
    std::string unfit;  // with Utf8WithMark: a character Windows-1252 has not
};

// The file's bytes for a table: Windows-1252 without a mark when every
// character fits and the bytes read back as Windows-1252 (bytes that also
// form UTF-8 would not); otherwise UTF-8 with its mark.
EncodedTable encodeTable(const ParamTable& table);
std::string formatTable(const ParamTable& table);

// The console line that says a table was written as UTF-8 with mark and why;
// empty for a Windows-1252 file.
std::string encodingNote(const EncodedTable& encoded);

// Reads a table file; throws TableFileError naming the file and the problem.
ParamTable loadTableFile(const std::string& fileName);

// Writes a table file. The bytes go to a new temporary file beside the target,
// which replaces the target only once it is complete and flushed; if anything
// fails the old file is left as it was and the temporary file is removed.
// Throws TableFileError naming the file and the problem. Answers how the
// table was encoded.
EncodedTable saveTableFile(const ParamTable& table, const std::string& fileName);

// The checks saveTableFile makes before it writes anything (the folder exists
// and takes a new file, an existing file may be replaced), so that a long
// job can fail before it starts rather than lose its result at the end.
// Throws TableFileError with the message saveTableFile would give.
void checkTableWritable(const std::string& fileName);

}  // namespace vorn::remote
