#pragma once
// One run of vornctl: its options, the adapter it opened, the steps it took
// and the record it leaves, and the operator's interrupt.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "cli/device_lock.h"
#include "cli/exit_codes.h"
#include "link/host.h"
#include "link/link_options.h"
#include "cli/run_record.h"
#include "finalize/record_writer.h"

namespace vorn {
class Link;
}

namespace vorn::cli {

struct GlobalOptions {
    LinkOptions link;
    int index = -1;            // --index N: the adapter's row in the list
    std::string recordFile;    // --record FILE
    bool virtualTime = false;  // --virtual-time: the simulated board without real waits
    bool promptFirmware = false;  // --prompt-firmware: answers end with ">"
};

// ---- command arguments ------------------------------------------------------------

struct OptionSpec {
    std::string name;  // "--timeout"
    bool takesValue = false;
};

struct ParsedArgs {
    std::vector<std::string> positional;
    std::map<std::string, std::string> values;
    std::set<std::string> flags;

    bool has(const std::string& name) const { return flags.count(name) || values.count(name); }
    std::string value(const std::string& name, const std::string& fallback = {}) const {
        auto it = values.find(name);
        return it == values.end() ? fallback : it->second;
    }
};

// A decimal integer that fits 32 bits (optional "-", digits, nothing else);
// a usage CliError naming `what` otherwise.
int32_t parseNumber(const std::string& text, const std::string& what);

// ---- the run ------------------------------------------------------------------------

class Session {
  public:
    // `link` is the run's one link to the board; it outlives the session.
    Session(Link& link, GlobalOptions options);

    Link& link() { return m_link; }

    // Where the run's lines go (--record), and what the command counts as;
    // nullopt: it touches no board and leaves no record.
    void setRecordWriter(finalize::RecordWriter* writer, std::optional<finalize::Counts> counts) {
        m_writer = writer;
        m_counts = counts;
    }
    finalize::RecordWriter* recordWriter() { return m_writer; }
    // Whether the run began to work on a board (an adapter opened): only
    // such a run leaves a record.
    bool jobStarted() const { return m_jobStarted; }

    const GlobalOptions& options() const { return m_options; }
    // The adapter and programmer ports this run holds against other runs.
    DeviceLocks& locks() { return m_locks; }
    RunRecord& record() { return m_record; }

    // Builds the device list; throws ExitNoAdapter when the driver cannot list
    // or lists nothing.
    void listAdapters();
    // Lists the adapters and opens the one chosen by --device or --index (the
    // first one without either); recorded as the step "open adapter". With
    // `findComPort`, the adapter's COM port is found as the finalizer finds
    // it: the first of COM0..COM31 whose probe changed once it was opened.
    void openAdapter(bool findComPort = false);
    // The COM port found by openAdapter, -1 when none changed.
    int comPort() const { return m_comPort; }
    // The row of the adapter opened, -1 before.
    int index() const { return m_index; }
    // Closes the adapter (for a program that needs its port) and opens the
    // same one again.
    void closeAdapter();
    void reopenAdapter();

    // Runs `f` as a named step of the record: its result and duration are
    // noted, also when it throws (the error goes on up).
    template <class F>
    auto step(const std::string& name, F&& f) -> decltype(f());
    // A detail for the step that runs now ("92 parameters").
    void note(const std::string& detail) { m_detail = detail; }

    // The operator pressed Ctrl-C (or the station sent SIGTERM).
    static bool cancelled();
    // Throws ExitCancelled when cancelled.
    static void checkCancelled();
    static void installCancelHandlers();

    // Counts one error of `code` in the link's tally (errorCount, lastError).
    void countError(uint8_t code);

  private:
    // Waits out an upload to that adapter's board stopped by an earlier run.
    void waitForStoppedUpload(const std::string& serial);
    void finishStep(const std::string& name, const std::string& result, uint64_t startUs);
    // The adapter is open: the run's started line goes into the log.
    void markStarted();

    Link& m_link;
    GlobalOptions m_options;
    RunRecord m_record;
    std::string m_detail;
    int m_index = -1;
    int m_comPort = -1;
    finalize::RecordWriter* m_writer = nullptr;
    std::optional<finalize::Counts> m_counts;
    bool m_jobStarted = false;
    DeviceLocks m_locks;
};

template <class F>
auto Session::step(const std::string& name, F&& f) -> decltype(f()) {
    m_detail.clear();
    const uint64_t start = host().nowUs();
    try {
        if constexpr (std::is_void_v<decltype(f())>) {
            f();
            finishStep(name, "ok", start);
        } else {
            auto r = f();
            finishStep(name, "ok", start);
            return r;
        }
    } catch (const CliError& e) {
        if (m_detail.empty()) m_detail = e.what();
        finishStep(name, exitName(e.code()), start);
        throw;
    } catch (const std::exception& e) {
        if (m_detail.empty()) m_detail = e.what();
        finishStep(name, exitName(ExitFailed), start);
        throw;
    }
}

}  // namespace vorn::cli
