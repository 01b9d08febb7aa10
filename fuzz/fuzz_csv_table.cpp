// Any file offered as a parameter table, as it is and with its column count
// (line 2) set to each width from 1 to 5, since a hand-made or cut-down file
// may have fewer columns than the program gives a meaning to. Each one loads
// or is refused with a message. A table that loads:
//  - is written and read back; an empty cell reads back as one blank, so the
//    written file is settled after one more round and must not change after;
//  - answers every cell the program reads, one past the last column too (a
//    missing cell reads as empty);
//  - goes through Read All and Send All over a wire that never answers:
//    every line they write names a parameter number and a value taken from
//    cells that exist, and a table without a value column writes nothing.
#include <cstdint>
#include <string>
#include <vector>

#include "link/vorn_com.h"
#include "remote/bulk_transfer.h"
#include "remote/param_table_csv.h"
#include "tests/link/wire_driver.h"

using namespace vorn;
using namespace vorn::remote;

namespace {

// The bytes with line 2 replaced by `width` (added when the file has no
// second line).
std::string withWidth(std::string_view bytes, int width) {
    auto lineEnd = [&](size_t from) {
        const size_t e = bytes.find_first_of("\r\n", from);
        return e == std::string_view::npos ? bytes.size() : e;
    };
    auto nextLine = [&](size_t end) {
        if (end < bytes.size() && bytes[end] == '\r') ++end;
        if (end < bytes.size() && bytes[end] == '\n') ++end;
        return end;
    };
    const size_t end1 = lineEnd(0);
    const size_t start2 = nextLine(end1);
    if (start2 >= bytes.size()) return std::string(bytes.substr(0, end1)) + "\r\n" + std::to_string(width) + "\r\n";
    const size_t end2 = lineEnd(start2);
    return std::string(bytes.substr(0, start2)) + std::to_string(width) + std::string(bytes.substr(end2));
}

// The lines the PC wrote, each without its CR.
std::vector<std::string> writtenLines(const test::WireDriver& wire) {
    std::vector<std::string> lines;
    std::string all = wire.written(), line;
    for (char c : all) {
        if (c == '\r') {
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    if (!line.empty()) __builtin_trap();  // a line without its CR
    return lines;
}

// Read All and Send All on a link whose board never answers.
void transfers(const ParamTable& table) {
    Link link;
    VirtualTimeHost clock;
    setHost(&clock);
    auto* wire = new test::WireDriver;
    link.bindDriver(std::unique_ptr<Driver>(wire));
    std::string msg;
    link.createDeviceList(msg);
    link.connectDevice(0, msg);
    if (!link.connected) __builtin_trap();

    // What may go out: the rows the transfers walk, from cells that exist.
    std::vector<std::string> queries, sets;
    bool sendStops = false;
    for (int32_t r = 1; r < table.rowCount(); ++r) {
        if (table.isTitleRow(r)) continue;
        queries.push_back(std::to_string(table.cellInt(colNumber, r)) + "?");
        const auto n = parseDecimal(table.cell(colNumber, r));
        const auto v = parseDecimal(table.cell(colValue, r));
        if (!sendStops && n && v) sets.push_back(std::to_string(*n) + "=" + std::to_string(*v) + "!");
        else sendStops = true;
    }
    if (!table.hasColumn(colValue)) queries.clear(), sets.clear();

    TransferHooks hooks;
    ParamTable copy = table;
    hooks.setValue = [&](int32_t row, const std::string& text) {
        if (!copy.setCell(colValue, row, text)) __builtin_trap();
    };
    const TransferEnd read = readAllParams(link, table, hooks);
    if (writtenLines(*wire) != queries) __builtin_trap();
    if ((read == TransferEnd::NoValueColumn) == table.hasColumn(colValue)) __builtin_trap();

    wire->writes.clear();
    try {
        sendAllParams(link, table, hooks);
        if (sendStops && table.hasColumn(colValue)) __builtin_trap();
    } catch (const ConvertError&) {
        if (!sendStops) __builtin_trap();
    }
    if (writtenLines(*wire) != sets) __builtin_trap();

    link.release();
    link.unbindDriver();
    setHost(nullptr);
}

void oneFile(std::string_view bytes) {
    try {
        const ParamTable table = parseTable(bytes, "fuzz.csv");
        std::string once = formatTable(table);
        std::string twice = formatTable(parseTable(once, "fuzz.csv"));
        std::string thrice = formatTable(parseTable(twice, "fuzz.csv"));
        if (thrice != twice) __builtin_trap();
        for (int32_t r = -1; r <= table.rowCount(); ++r)
            for (int32_t c = -1; c <= table.colCount() && c <= colLimit + 1; ++c)
                if (!table.contains(c, r) && (!table.cell(c, r).empty() || table.cellInt(c, r) != 0))
                    __builtin_trap();
        // Every row costs a query's time-out on the silent wire; a few
        // dozen rows show all a transfer does.
        if (table.rowCount() <= 50) transfers(table);
    } catch (const TableFileError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    oneFile(bytes);
    for (int width = 1; width <= 5; ++width) oneFile(withWidth(bytes, width));
    return 0;
}
