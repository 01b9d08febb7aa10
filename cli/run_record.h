#pragma once
// The record of one vornctl run: a board record (finalize/board_record.h),
// the very kind the finalizer window leaves in its production log, with
// vornctl's own fields beside (the command line, the driver, the exit status
// and message). Appended as one line to the log the operator names with
// --record, so a station's runs and a bench's jobs go into one report.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "finalize/board_record.h"

namespace vorn {
class Link;
}

namespace vorn::cli {

class RunRecord {
  public:
    using Fields = std::vector<std::pair<std::string, std::string>>;  // name, Latin-1 text

    // The run starts now; `job` is the command's name ("production"),
    // `counts` what it counts as.
    void setCommand(const std::vector<std::string>& words, const std::string& job,
                    finalize::Counts counts = finalize::Counts::Check);
    // The line that says the run began to work on a board (no line end).
    std::string startedLine() const { return m_record.startedLine().toStdString(); }
    // Names the step a failure belongs to when it came after the step ended
    // (a verdict on what the step did, judged from a later readout).
    void blameStep(const std::string& name);
    void setDriver(const std::string& name) { m_driver = name; }
    void setAdapter(int index, const std::string& serial, const std::string& description);
    // The versions the command read from the board before and after its work.
    void setVersionsBefore(const Fields& f);
    void setVersionsAfter(const Fields& f);
    // A file the run read to send, or wrote; hashed now. Answers false (and
    // records the file without a digest) when it cannot be read.
    bool addFile(const std::string& role, const std::string& path);
    void addStep(const std::string& name, const std::string& result, double ms,
                 const std::string& detail = {});
    // The run's end: its verdict follows from the exit status and the steps.
    void finish(int exitCode, const std::string& message);

    // The record as one line of JSON (no line end). The error tally is taken
    // from the link (errorCount, lastError) at this moment.
    std::string json(const Link& link);

  private:
    finalize::BoardRecord m_record;
    std::string m_driver;
    // The first step that did not end "ok", and its result.
    std::string m_failedStep, m_failedResult;
    bool m_adapterOpened = false;
};

}  // namespace vorn::cli
