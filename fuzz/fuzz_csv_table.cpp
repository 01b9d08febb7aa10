// Any file offered as a parameter table: it loads or is refused with a
// message. A table that loads is written and read back; an empty cell reads
// back as one blank, so the written file is settled after one more round and
// must not change after that.
#include <cstdint>
#include <string>

#include "remote/param_table_csv.h"

using namespace vorn::remote;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
        std::string once = formatTable(parseTable(bytes, "fuzz.csv"));
        std::string twice = formatTable(parseTable(once, "fuzz.csv"));
        std::string thrice = formatTable(parseTable(twice, "fuzz.csv"));
        if (thrice != twice) __builtin_trap();
    } catch (const TableFileError&) {
    }
    return 0;
}
