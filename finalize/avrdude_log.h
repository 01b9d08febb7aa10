#pragma once
// The verdict on avrdude's ISP probe: the words of its log and how the run
// ended. Plain text in, console lines out; no Qt, so it can be fuzzed.

#include <string>
#include <string_view>
#include <vector>

namespace vorn::finalize {

// How a run of an outside program ended.
struct ToolOutcome {
    enum Kind {
        Exited,      // ended by itself with exitCode
        NotStarted,  // could not be started; `why` says why
        TimedOut,    // stopped by us after its time limit
        Stopped,     // stopped by us on the operator's Cancel
        Crashed,     // ended by a signal
    };
    Kind kind = Exited;
    int exitCode = 0;
    std::string why;

    bool succeeded() const { return kind == Exited && exitCode == 0; }
};

inline constexpr const char* probeComLine = "##### Error: AVRdude COM. Is DIAMEX port# correct?";
inline constexpr const char* probeDeviceLine = "##### Error: AVRdude device. Is CONF_DIS JP5 set?";
inline constexpr const char* probeTimeoutLine =
    "##### Error: AVRdude timeout. Unplug DIAMEX from USB and reconnect.";

struct ProbeVerdict {
    bool passed = false;
    std::vector<std::string> lines;  // console lines, in the order they are shown
};

// Judges the probe from `text` (the log, or the console when no log was
// written) and the run's outcome. The words "ser_open", "failed" and
// "timeout" (case-sensitive) fail it whatever the exit status. A run that did
// not end with status 0 fails too; its texts are mapped to the same lines:
// "cannot open port" to the COM line, "not responding" to the time-out line,
// "signature" to the device line. Each line comes at most once, in the order
// COM, device, time-out; a failure that fits none of them gets a line of its
// own saying how avrdude ended.
ProbeVerdict judgeProbe(std::string_view text, const ToolOutcome& outcome);

// The line of a failed avrdude run's output that says what went wrong: the
// first one that reads like an error (what follows it is mostly its
// consequence: a boot loader that never answered ends in "unable to open
// programmer" though the port opened), else the last one before avrdude's
// closing courtesy ("avrdude done.  Thank you."). Trimmed; empty when the
// output holds nothing else.
std::string firstErrorLine(std::string_view output);

// How a run ended, in words for a console line ("exit code 1", "was stopped
// after its time limit"...).
std::string describeOutcome(const ToolOutcome& outcome);

}  // namespace vorn::finalize
