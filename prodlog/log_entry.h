#pragma once
// One line of the production log as the reader understands it: a job's
// record (kind "vorn board job") or the line a job writes when it starts
// (kind "vorn board job started"). Everything else is unreadable. Plain C++,
// no Qt: the finalizer's window and vornctl report read through this alone.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace vorn::prodlog {

inline constexpr std::string_view recordKind = "vorn board job";
inline constexpr std::string_view startedKind = "vorn board job started";
// The newest format read in full; a newer one only adds fields.
inline constexpr int64_t knownFormat = 2;
// A longer line is skipped and counted unreadable: no record is near this
// size, and a reader must not hold an endless line in memory.
inline constexpr size_t maxLineBytes = size_t(1) << 20;

enum class Verdict { Passed, Failed, Cancelled, LinkLost };
// What a job counts as: a finished board, or a check of one (a readout, a
// test-port selection).
enum class Counts { Board, Check };

struct Step {
    std::string_view name, result;
    double ms = 0;
};

struct Versions {
    bool present = false;
    std::string_view firmware, firmwareText, fpga;
};

// Texts point into the line they were read from: valid while it is.
struct Entry {
    bool isStart = false;  // a started line, else a record
    int64_t format = 0;
    Counts counts = Counts::Board;
    Verdict verdict = Verdict::Failed;  // records only
    std::string_view id, program, job, started, verdictName, failedStep, cause, serial;
    Versions before, after;
    std::vector<Step> steps;
    std::string_view line;  // the whole line, as written
    // The day the job started on at its bench: "2026-12-14".
    std::string_view day() const { return started.substr(0, 10); }
};

// What a day's (or a log's) jobs count up to, the same in the window's
// Today line and the report's "Boards per day": boards by verdict, checks
// apart, and jobs whose start was written and their record never.
struct JobCounts {
    int64_t passed = 0, failed = 0, cancelled = 0, linkLost = 0;
    int64_t checks = 0;
    int64_t noVerdict = 0;
    int64_t boards() const { return passed + failed + cancelled + linkLost; }
    int64_t total() const { return boards(); }
    // Counts a record (a started line counts through JobPairing alone).
    void count(const Entry& record);
    bool operator==(const JobCounts&) const = default;
};

// How a record without "counts" (format 1) counts: the window's readout and
// vornctl's commands that only read count as checks, everything else as a
// board.
Counts countsOfOlderJob(std::string_view job);

// Parses lines; one a reader, reused for every line.
class LineParser {
  public:
    LineParser();
    ~LineParser();
    LineParser(const LineParser&) = delete;
    LineParser& operator=(const LineParser&) = delete;
    // Reads `size` bytes at `data` (one line without its end). The parser may
    // look at up to `capacity` bytes from `data`, which must exceed `size` by
    // the padding (paddingBytes) at least; else the line is copied first.
    // False when the line is no readable record or started line.
    bool parse(const char* data, size_t size, size_t capacity, Entry& out);
    bool parse(std::string_view line, Entry& out);
    static size_t paddingBytes();

  private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace vorn::prodlog
