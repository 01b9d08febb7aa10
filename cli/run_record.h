#pragma once
// The record of one vornctl run, appended as one line of JSON to the log file
// the operator names with --record: what ran, on which adapter, each step with
// its result and duration, the files sent with their SHA-256, the board's
// versions where the command reads them, and the link's error tally. One
// line per run, so a station's log can be read with any JSON-lines tool.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vorn::cli {

class RunRecord {
  public:
    using Fields = std::vector<std::pair<std::string, std::string>>;  // name, Latin-1 text

    void setCommand(const std::vector<std::string>& words);
    void setDriver(const std::string& name) { m_driver = name; }
    void setAdapter(int index, const std::string& serial, const std::string& description);
    // The versions the command read from the board before and after its work.
    void setVersionsBefore(Fields f) { m_before = std::move(f); }
    void setVersionsAfter(Fields f) { m_after = std::move(f); }
    // A file the run read to send, or wrote; hashed now. Answers false (and
    // records the file without a digest) when it cannot be read.
    bool addFile(const std::string& role, const std::string& path);
    void addStep(const std::string& name, const std::string& result, double ms,
                 const std::string& detail = {});
    void finish(int exitCode, const std::string& message);

    // The record as one line of JSON (no line end). The error tally is taken
    // from the link (errorCount, lastError) at this moment.
    std::string json() const;

  private:
    struct File {
        std::string role, path, sha256;
        uint64_t bytes = 0;
        bool readable = false;
    };
    struct Step {
        std::string name, result, detail;
        double ms = 0;
    };

    std::string m_started;  // UTC, ISO 8601
    std::vector<std::string> m_command;
    std::string m_driver;
    bool m_haveAdapter = false;
    int m_adapterIndex = -1;
    std::string m_serial, m_description;
    Fields m_before, m_after;
    std::vector<File> m_files;
    std::vector<Step> m_steps;
    int m_exitCode = 0;
    std::string m_message;
};

// Opens the log for appending (created when missing), so that a log that
// cannot be written stops the run before it touches a board. Answers the
// descriptor, or -1 with `error` set.
int openRecordLog(const std::string& path, std::string& error);

// Appends one line in a single write, so records of stations sharing one log
// do not interleave. Closes the descriptor. Answers false with `error` set.
bool appendRecordLine(int fd, const std::string& path, const std::string& json, std::string& error);

}  // namespace vorn::cli
