// The production log's one reader, as the window and the report use it, on
// any bytes: read forwards (the report, with its three forms) and backwards
// for a day (the window) from the same bytes in a file. Both must agree on
// what they counted, and nothing a log holds may reach a terminal as a
// control character or a spreadsheet as a formula. An input beginning with
// 'L' gets a line over the reader's limit inserted, which no fuzzer input
// of ordinary length could reach.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "prodlog/instant.h"
#include "prodlog/job_pairing.h"
#include "prodlog/log_reader.h"
#include "report/log_summary.h"
#include "report/report_render.h"

using namespace vorn;

namespace {
void check(bool ok) {
    if (!ok) __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    if (!text.empty() && text[0] == 'L') {
        const size_t nl = text.find('\n');
        text.insert(nl == std::string::npos ? text.size() : nl + 1,
                    std::string(prodlog::maxLineBytes + 1, 'x') + "\n");
    }

    // Forwards, as the report reads.
    prodlog::ReadCounts forward;
    prodlog::JobPairing pairing;
    std::string day;
    int64_t daysEntries = 0;
    prodlog::readText(
        text,
        [&](const prodlog::Entry& e) {
            check(e.started.size() >= 10);
            check(!e.isStart || !e.id.empty());
            pairing.add(e);
            (void)prodlog::instantMs(e.started);
            if (day.empty()) day = std::string(e.day());
            if (e.day() == day) ++daysEntries;
        },
        forward);
    check(forward.tooLong <= forward.unreadable);
    check(pairing.unpairedCount() <= size_t(forward.starts));

    // Backwards for a day, from a file of the same bytes: every line of a
    // one-day log is that day's, so both readers count the same.
    const int fd = memfd_create("log", 0);
    if (fd >= 0) {
        if (::write(fd, text.data(), text.size()) == ssize_t(text.size())) {
            prodlog::ReadCounts back;
            std::string error;
            int64_t entries = 0;
            prodlog::readDay(
                "/proc/self/fd/" + std::to_string(fd), day,
                [&](const prodlog::Entry& e) {
                    check(e.day() == day);
                    ++entries;
                },
                back, error, 1 << 30);
            check(error.empty());
            check(entries == back.records + back.starts);
            check(day.empty() || entries == daysEntries);
            check(back.tornLast == forward.tornLast);
            check(back.skipped() <= forward.skipped());
        }
        ::close(fd);
    }

    report::LogSummary summary;
    summary.addText("fuzz.jsonl", text);
    summary.finish();
    check(summary.records() == forward.records);
    const std::string shown = report::renderText(summary);
    for (unsigned char c : shown) check(c >= 0x20 || c == '\n');
    (void)report::renderCsv(summary);
    (void)report::renderHtml(summary);
    return 0;
}
