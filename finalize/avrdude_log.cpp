/*
 * Turns avrdude's output and the way a run ended into console text, without Qt. Lines are split,
 * trimmed and lower-cased by small helpers. firstErrorLine uses them to pick one line worth
 * showing, and describeOutcome puts the ending into words. judgeProbe combines the log's words
 * with the outcome into a pass flag and an ordered list of lines.
 */
#include "finalize/avrdude_log.h"

namespace vorn::finalize {

namespace {
bool has(std::string_view text, std::string_view word) {
    return text.find(word) != std::string_view::npos;
}

std::string lowered(std::string_view s) {
    std::string l(s);
    for (char& c : l)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return l;
}

std::string_view trimmed(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

// Matching is on a lower-cased copy and by substring, so "ERROR" matches "error" and "failed"
// matches "fail".
bool readsLikeError(std::string_view line) {
    static constexpr std::string_view words[] = {
        "error",    "fail",    "can't",   "cannot", "not responding", "not in sync",
        "mismatch", "timeout", "no such", "denied", "invalid",        "unknown"};
    const std::string l = lowered(line);
    for (std::string_view w : words)
        if (has(l, w)) return true;
    return false;
}
}  // namespace

std::string firstErrorLine(std::string_view output) {
    std::string_view last;
    while (!output.empty()) {
        // Splits at either "\r" or "\n"; a "\r\n" pair leaves an empty piece between them, which
        // the empty-line check below skips.
        const size_t end = output.find_first_of("\r\n");
        const std::string_view line = trimmed(output.substr(0, end));
        // When no line end is left, the whole rest is consumed, which ends the loop.
        output.remove_prefix(end == std::string_view::npos ? output.size() : end + 1);
        if (line.empty()) continue;
        if (readsLikeError(line)) return std::string(line);
        const std::string l = lowered(line);
        // Only avrdude's closing line (holding both "done." and "thank you") is passed over as the
        // fallback, so "x\navrdude done.  Thank you." returns "x".
        if (!(has(l, "done.") && has(l, "thank you"))) last = line;
    }
    return std::string(last);
}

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
    // A zero exit with any matching word still fails. A failed run with no matching word gets the
    // line below, e.g. exit code 1 gives "...AVRdude ended with exit code 1; the probe found...".
    v.passed = ok && v.lines.empty();
    if (!v.passed && v.lines.empty())
        v.lines.push_back("##### Error: AVRdude " + describeOutcome(outcome) +
                          "; the probe found no programmer and controller answering.");
    return v;
}

}  // namespace vorn::finalize
