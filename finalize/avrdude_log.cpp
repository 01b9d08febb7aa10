#include "finalize/avrdude_log.h"

namespace vorn::finalize {

namespace {
bool has(std::string_view text, std::string_view word) {
    return text.find(word) != std::string_view::npos;
}
}  // namespace

std::string describeOutcome(const ToolOutcome& o) {
    switch (o.kind) {
        case ToolOutcome::Exited: return "ended with exit code " + std::to_string(o.exitCode);
        case ToolOutcome::NotStarted:
            return "could not be started" + (o.why.empty() ? std::string() : ": " + o.why);
        case ToolOutcome::TimedOut: return "was stopped after its time limit";
        case ToolOutcome::Stopped: return "was stopped";
        case ToolOutcome::Crashed: return "crashed";
    }
    return "ended";
}

ProbeVerdict judgeProbe(std::string_view text, const ToolOutcome& outcome) {
    // The three words of avrdude versions that wrote "ser_open" for a port
    // they could not open.
    bool com = has(text, "ser_open");
    bool device = has(text, "failed");
    bool timeout = has(text, "timeout");
    const bool ok = outcome.succeeded();
    if (!ok) {
        // What avrdude 7 writes instead.
        com = com || has(text, "cannot open port");
        timeout = timeout || has(text, "not responding") || outcome.kind == ToolOutcome::TimedOut;
        device = device || has(text, "signature");
    }
    ProbeVerdict v;
    if (com) v.lines.emplace_back(probeComLine);
    if (device) v.lines.emplace_back(probeDeviceLine);
    if (timeout) v.lines.emplace_back(probeTimeoutLine);
    v.passed = ok && v.lines.empty();
    if (!v.passed && v.lines.empty())
        v.lines.push_back("##### Error: AVRdude " + describeOutcome(outcome) +
                          "; the probe found no programmer and controller answering.");
    return v;
}

}  // namespace vorn::finalize
