#pragma once
// Reading a production log line by line, the one way for the window and
// the report: a line is a job's record or started line (log_entry.h) or it
// is counted unreadable; blank lines are passed over; a line longer than
// maxLineBytes is skipped unread and counted unreadable; a last line without
// its end that cannot be read is a line torn by a crash.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "prodlog/log_entry.h"

namespace vorn::prodlog {

struct ReadCounts {
    int64_t records = 0;     // job records handed on
    int64_t starts = 0;      // started lines handed on
    int64_t unreadable = 0;  // lines neither (too long ones included, the torn last one not)
    int64_t tooLong = 0;     // of them, lines over maxLineBytes
    int64_t newer = 0;       // lines of a newer format, read for the fields known here
    bool tornLast = false;   // the last line has no end and cannot be read
    int64_t bytes = 0;       // read from the file
    // Lines skipped: the unreadable ones and a torn last line.
    int64_t skipped() const { return unreadable + (tornLast ? 1 : 0); }
    void add(const ReadCounts& o);
};

using EntrySink = std::function<void(const Entry&)>;
// Asked between blocks of a long read: true ends it ("interrupted").
using StopAsked = std::function<bool()>;

// Every entry of the file at `path`, in order. False with `error` set when
// it cannot be read ("cannot read PATH: REASON", "cannot read PATH: it is a
// folder, not a log") or `stop` said so; what was read until then was
// handed on. An endless file (a device) is read in bounded memory.
bool readLog(const std::string& path, const EntrySink& take, ReadCounts& counts, std::string& error,
             const StopAsked& stop = {});

// Every entry of `text`, the content of a log.
void readText(std::string_view text, const EntrySink& take, ReadCounts& counts);

// The entries of one day (`day`: "2026-12-14") from a log whose lines are
// appended in time order: read from the end backwards until the day is
// over, so a year's log costs what its last day costs. A few lines out of
// order (benches sharing the log, clocks set back) are taken as long as
// fewer than `slack` earlier days' entries come in a row. Entries are handed
// on in the log's order. An unreadable line counts for the day of the
// readable line before it.
bool readDay(const std::string& path, std::string_view day, const EntrySink& take,
             ReadCounts& counts, std::string& error, int slack = 64);

}  // namespace vorn::prodlog
