#pragma once
// The summary of one or more production logs (several benches' logs
// together): boards and checks per day by verdict, jobs that ended without
// a verdict, each step's pass rate and durations, the failures by cause and
// step, and the firmware each adapter serial got last. The logs are read by
// the production log's one reader (prodlog/), which decides, as for the
// finalizer's window, what a record is and what it counts as; lines that
// cannot be read are skipped and counted, never guessed at. No widgets.

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "prodlog/job_pairing.h"
#include "prodlog/log_reader.h"

namespace vorn::report {

// One day's jobs: boards by verdict, checks apart, and jobs that started and
// never wrote their record (counted as the finalizer's window counts them).
using DayCounts = prodlog::JobCounts;

struct StepStats {
    int64_t runs = 0;
    int64_t ok = 0;
    double medianMs = 0;  // filled in by LogSummary::finish
    double slowestMs = 0;
    std::vector<float> ms;  // every duration, until finish
};

// The last job of a serial that read the board's versions after its work.
struct SerialFirmware {
    std::string when;           // the job's start, as written
    std::optional<int64_t> at;  // the same as an instant, when it can be read
    std::string firmware, firmwareText, fpga, job, verdict;
};

// What reading one log met.
struct SourceCounts {
    std::string path;
    std::string error;       // the log could not be read at all
    std::string sameAs;      // the same file as this earlier log: not read again
    int64_t records = 0;     // job records (boards and checks)
    int64_t unreadable = 0;  // lines skipped: unreadable, too long, or the last one cut short
    int64_t tooLong = 0;     // of them, over the reader's line limit
    int64_t newer = 0;       // of a newer format, read for the fields known here
    bool tornLast = false;   // the last line was cut short (counted in unreadable)
    int64_t bytes = 0;
    bool read() const { return error.empty() && sameAs.empty(); }
};

class LogSummary {
  public:
    // Reads one log and adds its records. False when it cannot be read (the
    // reason is in its SourceCounts); a file given before (by another name,
    // through a link) is not read twice.
    bool addLog(const std::string& path);
    // Adds the records of `text`, the content of a log named `name`.
    void addText(const std::string& name, const std::string& text);
    // Works out medians and the jobs without a verdict; call once after the
    // last log.
    void finish();

    // Asked while a log is read: true stops reading (an interrupt).
    prodlog::StopAsked stopAsked;

    // Whether `path` names a file read as one of the logs.
    bool isInput(const std::string& path) const;

    // Looked up by the texts of a line without copying them.
    std::map<std::string, DayCounts, std::less<>> days;  // "2026-12-14" (the bench's day)
    std::map<std::string, StepStats, std::less<>> steps;
    // (cause, step) -> failed jobs; a link lost counts with the cause "link lost".
    std::map<std::pair<std::string, std::string>, int64_t> failures;
    std::map<std::string, SerialFirmware, std::less<>> serials;
    std::vector<SourceCounts> sources;
    DayCounts totals;

    // Job records read (boards and checks).
    int64_t records() const { return totals.boards() + totals.checks; }
    int64_t logsRead() const;
    int64_t unreadable() const;
    // "a.jsonl: 2 lines skipped (the last one cut short)" and the like, or
    // empty.
    std::string problems() const;

  private:
    void add(const prodlog::Entry& e);
    void addCounts(SourceCounts& source, const prodlog::ReadCounts& c);

    prodlog::JobPairing m_pairing;
    std::set<std::pair<dev_t, ino_t>> m_files;
    // The day of the record before: records come in time order, so most
    // lines find theirs without a look-up.
    std::string m_lastDay;
    DayCounts* m_lastDayCounts = nullptr;
    // The steps of the record before, in its order: the next record most
    // often has the same.
    std::vector<std::pair<std::string, StepStats*>> m_lastSteps;
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
    };
    std::unordered_map<std::string, SerialFirmware*, Hash, std::equal_to<>> m_serialIndex;
};

}  // namespace vorn::report
