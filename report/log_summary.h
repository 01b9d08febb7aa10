#pragma once
// The summary of one or more production logs (several benches' logs
// together): boards per day by verdict, each step's pass rate and
// durations, the failures by cause and step, and the firmware each adapter
// serial got last. Read line by line at the pace of the disk, so a log of
// millions of records is summed up in seconds; lines that cannot be read
// are skipped and counted, never guessed at. No widgets.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vorn::report {

struct DayCounts {
    int64_t passed = 0, failed = 0, cancelled = 0, linkLost = 0;
    int64_t total() const { return passed + failed + cancelled + linkLost; }
};

struct StepStats {
    int64_t runs = 0;
    int64_t ok = 0;
    double medianMs = 0;   // filled in by LogSummary::finish
    double slowestMs = 0;
    std::vector<float> ms;  // every duration, until finish
};

// The last job of a serial that read the board's versions after its work.
struct SerialFirmware {
    std::string when;  // the job's start, as written
    std::string firmware, firmwareText, fpga, job, verdict;
};

// What reading one log met.
struct SourceCounts {
    std::string path;
    std::string error;        // the log could not be read at all
    int64_t records = 0;
    int64_t unreadable = 0;   // not JSON, not a board record, or a line cut short
    int64_t newer = 0;        // of a newer format, read for the fields known here
    bool tornLast = false;    // the last line was cut short (counted in unreadable)
    int64_t bytes = 0;
};

class LogSummary {
public:
    // Reads one log and adds its records. False when it cannot be read (the
    // reason is in its SourceCounts).
    bool addLog(const std::string& path);
    // Adds the records of `text`, the content of a log named `name`.
    void addText(const std::string& name, const std::string& text);
    // Works out medians; call once after the last log.
    void finish();

    // Looked up by the texts of a line without copying them.
    std::map<std::string, DayCounts, std::less<>> days;  // "2026-12-14" (the bench's day)
    std::map<std::string, StepStats, std::less<>> steps;
    // (cause, step) -> failed jobs; a link lost counts with the cause "link lost".
    std::map<std::pair<std::string, std::string>, int64_t> failures;
    std::map<std::string, SerialFirmware, std::less<>> serials;
    std::vector<SourceCounts> sources;
    DayCounts totals;

    int64_t records() const { return totals.total(); }
    int64_t unreadable() const;
    // "2 lines skipped (1 unreadable, the last line of a.jsonl cut short)" or
    // empty.
    std::string problems() const;

private:
    void addBytes(SourceCounts& source, const char* data, size_t size, size_t capacity, bool last);
};

}  // namespace vorn::report
