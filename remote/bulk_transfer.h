#pragma once
// The tester's bulk transfers without any widget: every parameter of the table
// read from the board, every value sent back, and a scan-core file streamed to
// the board. The window calls these with hooks for its progress bar, value
// cells, console and a pass for whoever acts between rows (a test); a bench or
// a command-line tool calls them
// with its own, so all of them run the same exchanges at the same pace.
//
// They talk through the board link handed to them and expect it to be connected.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include "link/longword_file.h"
#include "remote/param_table.h"

namespace vorn {
class Link;
}

namespace vorn::remote {

struct TransferHooks {
    // Position of the progress bar (a row index, or a word index).
    std::function<void(int)> progress;
    // Writes the value cell (column 2) of a row.
    std::function<void(int32_t row, const std::string& text)> setValue;
    // Appends one line to the console (Latin-1, a board reply keeps its CR).
    std::function<void(const std::string&)> log;
    // One pass of a wait (host().waitPass(): a test acts here), every
    // hundredth row.
    std::function<void()> eachPass;
    // "Save to EEPROM": asked once for every row that Send All sends.
    std::function<bool()> writeEnable;
    // Asked after a row that got no answer: true when the adapter has gone
    // away, which ends Read All and Send All at that row (LinkLost) instead of
    // running every remaining row into the same wall. Unset: never asked.
    std::function<bool()> linkLost;
    // Runs after every row with its index (Read All: inside the row's 5 ms
    // pause, so the pacing stays as it is; the upload: every few words with
    // the word's index). The window runs its messages here, so it repaints
    // and takes keys during a long transfer. Answering true stops the
    // transfer before the next row (Stopped). Unset: never asked.
    std::function<bool(int32_t row)> betweenRows;
    // Send All, Send Changed: the reply to a row's set line ("-9999": none).
    std::function<void(int32_t row, const std::string& reply)> rowSent;
    // Read All: the reply to a row's query as it came ("-9999": none), before
    // its value goes to the cell; tells a silent parameter from a negative one.
    std::function<void(int32_t row, const std::string& reply)> rowRead;
    // Lines read past while a row waited for its own reply: late answers to
    // earlier rows, or lines the board printed on its own. Called with the
    // count of each row that had any.
    std::function<void(int32_t count)> lateReplies;
    // The operation the user started, as messages name it ("Send Changed");
    // empty: the transfer's own name ("Read All Params", "Send All Params").
    std::string name;
};

// The text a value cell shows after a failed read.
inline constexpr const char* errorValueText = "(Error!)";

// How a transfer ended.
enum class TransferEnd {
    Completed,
    // The link was closed between two rows (the user pressed Close, which
    // the transfer's job carries out there): the rest would only have waited for time-outs.
    LinkClosed,
    // The chip refused a byte of the upload (the adapter is gone).
    WriteFailed,
    // A row got no answer and linkLost() said the adapter is gone; a console
    // line names the parameter, the rows from it on are left as they were.
    LinkLost,
    // The table has no value column (a file of one or two columns): nothing
    // was queried or sent, and a console line says why.
    NoValueColumn,
    // betweenRows() asked to stop (the user pressed Stop); the rows after the
    // last one handed to it are left as they were.
    Stopped,
};

// The console line for a table without a value column, for `transfer`
// ("Read All Params") that `outcome` ("nothing was read").
std::string noValueColumnText(const std::string& transfer, int32_t colCount,
                              const std::string& outcome);

// Both transfers first check that the table has a value column (column 2);
// without one they end with NoValueColumn before the first exchange.
//
// Read All Params: for every parameter row (title rows are skipped) its number
// is queried, the value goes to column 2, or "(Error!)" when it is negative (no
// answer within 500 ms); then a 5 ms pause. A pass (eachPass) runs once at every
// hundredth row. A reply without a number raises vorn::ConvertError; the rows
// before it keep their new values. The row count is read afresh at every row,
// so a table replaced while messages ran is never read past its end.
TransferEnd readAllParams(Link& link, const ParamTable& table, const TransferHooks& hooks);

// Send All Params: for every parameter row its number and value are sent as a
// set line with "!", preceded by "wen=1" when writeEnable() says so, and the
// reply (or "-9999") is logged. A number or value that is not a decimal
// integer stops the transfer at that row with vorn::ConvertError naming the
// operation, the parameter and the text; the rows before it have been sent.
//
// Both read each row's reply as its own only when it names the row's
// parameter: a late answer to the row before is read past (lateReplies),
// so that it never counts for the wrong row; the bytes sent are the same.
TransferEnd sendAllParams(Link& link, const ParamTable& table, const TransferHooks& hooks);

// Send All Params over the parameter rows `only` picks (Send Changed): each of
// them goes out exactly as Send All sends it; the others are skipped like
// title rows.
TransferEnd sendParams(Link& link, const ParamTable& table, const TransferHooks& hooks,
                       const std::function<bool(int32_t row)>& only);

// ---- scan-core upload -----------------------------------------------------------

// A scan-core file could not be used; what() names the file and the problem,
// ready for a message box. Nothing has been sent when it is raised.
using DatFileError = vorn::LongwordFileError;

// The first and last register a scan core can be sent to: 8900 + core number
// (the link's rule).
using vorn::coreRegisterFirst;
using vorn::coreRegisterLast;

// Reads a DAT file (32-bit words, least significant byte first, no header)
// into the link's longwordBuffer, which is set to 16384 words first; answers the
// number of words read. 1 to 3 trailing bytes are not read. A file of more
// than 16384 words is refused with DatFileError before anything is read, and
// the buffer keeps the previous file. `fileName` is in the system's encoding.
size_t readDatFile(Link& link, const std::string& fileName);

// The register for the core number typed by the user: 8900 plus the number.
// Raises vorn::ConvertError when the text is not a decimal integer, and
// std::out_of_range when the register would lie outside 8900..8999 (the line
// would set another parameter and the raw words would follow it as commands).
int32_t coreRegister(const std::string& coreNumberText);

// Streams the first `count` words of the link's longwordBuffer: the set line
// "<reg>=<count>!", then for every word a 1 ms sleep, progress(i) and the
// word's four bytes, least significant first, one write each. Stops with
// WriteFailed (and a console line naming the word) when the chip refuses a
// byte. betweenRows() is asked every 16 words; when it asks to stop, the words
// from there on are not sent (Stopped). The set line's reply does not change what is sent; it is handed back
// in `setLineReply` when given ("-9999": the board did not take the header).
TransferEnd upstreamCore(Link& link, int32_t reg, size_t count, const TransferHooks& hooks,
                         std::string* setLineReply = nullptr);

}  // namespace vorn::remote
