#include "prodlog/log_entry.h"

#include <simdjson.h>

#include <array>
#include <cstring>
#include <string>

namespace vorn::prodlog {

namespace {

namespace od = simdjson::ondemand;

bool keyIs(const char* k, std::string_view name);

// A text field that may be of another type in a record of another format:
// read when it is a text, passed over otherwise.
std::string_view optText(od::value v) {
    if (v.type() != od::json_type::string) return {};
    return v.get_string();
}

void readVersions(od::value v, Versions& out) {
    if (v.type() != od::json_type::object) return;
    out.present = true;
    for (od::field f : v.get_object()) {
        const std::string_view k = f.unescaped_key();
        if (k == "firmware")
            out.firmware = optText(f.value());
        else if (k == "firmwareText")
            out.firmwareText = optText(f.value());
        else if (k == "fpga")
            out.fpga = optText(f.value());
    }
}

void readSteps(od::value v, std::vector<Step>& out) {
    if (v.type() != od::json_type::array) return;
    for (od::value item : v.get_array()) {
        if (item.type() != od::json_type::object) continue;
        Step s;
        for (od::field f : item.get_object()) {
            const char* k = f.key().raw();
            if (keyIs(k, "step"))
                s.name = optText(f.value());
            else if (keyIs(k, "result"))
                s.result = optText(f.value());
            else if (keyIs(k, "ms")) {
                od::value ms = f.value();
                if (ms.type() == od::json_type::number) s.ms = ms.get_double();
            }
        }
        out.push_back(s);
    }
}

bool verdictOf(std::string_view name, Verdict& v) {
    if (name == "passed")
        v = Verdict::Passed;
    else if (name == "failed")
        v = Verdict::Failed;
    else if (name == "cancelled")
        v = Verdict::Cancelled;
    else if (name == "link lost")
        v = Verdict::LinkLost;
    else
        return false;
    return true;
}

// Whether the raw key at `k` (just past its opening quote) is `name`: keys
// are compared where they lie, unescaped, which is how every writer writes
// them; one with escapes in it is a key this reader does not know.
bool keyIs(const char* k, std::string_view name) {
    return std::memcmp(k, name.data(), name.size()) == 0 && k[name.size()] == '"';
}

// Throws simdjson_error when the line is no complete JSON object.
void parseObject(od::parser& parser, const char* data, size_t size, size_t capacity, Entry& e,
                 std::string_view& kind, std::string_view& counts) {
    od::document doc = parser.iterate(data, size, capacity);
    for (od::field f : doc.get_object()) {
        const char* k = f.key().raw();
        od::value v = f.value();
        // Looked up by the first letter: most of a line's time is here.
        switch (k[0]) {
            case 'a':
                if (keyIs(k, "adapter") && v.type() == od::json_type::object) {
                    for (od::field a : v.get_object())
                        if (keyIs(a.key().raw(), "serial")) e.serial = optText(a.value());
                }
                break;
            case 'c':
                if (keyIs(k, "counts"))
                    counts = optText(v);
                else if (keyIs(k, "cause"))
                    e.cause = optText(v);
                break;
            case 'f':
                if (keyIs(k, "format")) {
                    if (v.type() == od::json_type::number) e.format = v.get_int64();
                } else if (keyIs(k, "failedStep")) {
                    e.failedStep = optText(v);
                }
                break;
            case 'i':
                if (keyIs(k, "id")) e.id = optText(v);
                break;
            case 'j':
                if (keyIs(k, "job")) e.job = optText(v);
                break;
            // "record" names the kind in every record so far; "kind" is read
            // alike so that a started line is found under either name.
            case 'k':
                if (keyIs(k, "kind")) kind = optText(v);
                break;
            case 'r':
                if (keyIs(k, "record")) kind = optText(v);
                break;
            case 'p':
                if (keyIs(k, "program")) e.program = optText(v);
                break;
            case 's':
                if (keyIs(k, "started"))
                    e.started = optText(v);
                else if (keyIs(k, "steps"))
                    readSteps(v, e.steps);
                break;
            case 'v':
                if (keyIs(k, "verdict"))
                    e.verdictName = optText(v);
                else if (keyIs(k, "versionsAfter"))
                    readVersions(v, e.after);
                else if (keyIs(k, "versionsBefore"))
                    readVersions(v, e.before);
                break;
            default:
                break;
        }
    }
    // Two records glued into one line are no record.
    if (doc.current_location().error() != simdjson::OUT_OF_BOUNDS)
        throw simdjson::simdjson_error(simdjson::TRAILING_CONTENT);
}

}  // namespace

Counts countsOfOlderJob(std::string_view job) {
    // The window's readout, and vornctl's commands that read a board or
    // choose a test port without finishing it.
    static constexpr std::array<std::string_view, 11> checks = {
        "readout", "info", "versions", "ready",      "query",        "test-port",
        "send",    "set",  "adapters", "table read", "table compare"};
    for (std::string_view c : checks)
        if (job == c) return Counts::Check;
    return Counts::Board;
}

void JobCounts::count(const Entry& e) {
    if (e.isStart) return;
    if (e.counts == Counts::Check)
        ++checks;
    else if (e.verdict == Verdict::Passed)
        ++passed;
    else if (e.verdict == Verdict::Failed)
        ++failed;
    else if (e.verdict == Verdict::Cancelled)
        ++cancelled;
    else
        ++linkLost;
}

struct LineParser::Impl {
    od::parser parser{maxLineBytes + 64};
    std::string copy;
};

LineParser::LineParser() : m_impl(std::make_unique<Impl>()) {}
LineParser::~LineParser() = default;

size_t LineParser::paddingBytes() {
    return simdjson::SIMDJSON_PADDING;
}

bool LineParser::parse(std::string_view line, Entry& out) {
    std::string& c = m_impl->copy;
    c.assign(line);
    c.append(simdjson::SIMDJSON_PADDING, '\0');
    return parse(c.data(), line.size(), c.size(), out);
}

bool LineParser::parse(const char* data, size_t size, size_t capacity, Entry& e) {
    if (size > maxLineBytes) return false;
    if (capacity < size + simdjson::SIMDJSON_PADDING) return parse(std::string_view(data, size), e);
    e.steps.clear();
    e.isStart = false;
    e.format = 0;
    e.counts = Counts::Board;
    e.verdict = Verdict::Failed;
    e.id = e.program = e.job = e.started = e.verdictName = e.failedStep = e.cause = e.serial = {};
    e.before = e.after = {};
    e.line = std::string_view(data, size);
    std::string_view kind, counts;
    try {
        parseObject(m_impl->parser, data, size, capacity, e, kind, counts);
    } catch (const simdjson::simdjson_error&) {
        return false;
    }
    // Every line needs its start time ("2026-12-14T..."), the bench's day.
    if (e.started.size() < 10) return false;
    if (counts == "board")
        e.counts = Counts::Board;
    else if (counts == "check")
        e.counts = Counts::Check;
    else
        e.counts = countsOfOlderJob(e.job);  // format 1 says nothing of it
    if (kind == startedKind) {
        // Its record is found by the id; without one it could never be.
        e.isStart = true;
        return !e.id.empty();
    }
    return kind == recordKind && verdictOf(e.verdictName, e.verdict);
}

}  // namespace vorn::prodlog
