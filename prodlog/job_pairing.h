#pragma once
// A job's started line and its record share an id: a start whose record
// never came is a job that ended without a verdict (killed, the power cut,
// the machine hung). Started lines answered by their record count for
// nothing of their own.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "prodlog/log_entry.h"

namespace vorn::prodlog {

// A started line with no record of its id (yet).
struct OpenStart {
    std::string id, started, program, job, serial;
    Counts counts = Counts::Board;
    std::string line;  // the started line as written
    int64_t order = 0;
    std::string_view day() const { return std::string_view(started).substr(0, 10); }
};

class JobPairing {
  public:
    // Hand every entry read; records without an id (format 1) pass by.
    void add(const Entry& e);
    // Starts no record answered, in the order they were read.
    std::vector<OpenStart> unpaired() const;
    size_t unpairedCount() const { return m_open.size(); }

  private:
    std::unordered_map<std::string, OpenStart> m_open;
    // Records read before their start (a log put together from pieces).
    std::unordered_set<std::string> m_early;
    int64_t m_order = 0;
};

}  // namespace vorn::prodlog
