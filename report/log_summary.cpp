#include "report/log_summary.h"

#include <simdjson.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace vorn::report {

namespace {

namespace od = simdjson::ondemand;

// Must match finalize/board_record.h: the kind of record and the newest
// format this reader fully knows.
constexpr std::string_view recordKind = "vorn board job";
constexpr int64_t knownFormat = 1;

// Texts point into the parser's buffer: valid until it parses the next line,
// which is after the record was added up.
struct Step {
    std::string_view name, result;
    double ms = 0;
};

// One record as far as the summary needs it.
struct Record {
    bool kindOk = false;
    int64_t format = 0;
    std::string_view started, job, verdict, failedStep, cause, serial;
    std::string_view firmware, firmwareText, fpga;
    bool haveAfter = false;
    std::vector<Step> steps;
    void clear() {
        steps.clear();
        kindOk = haveAfter = false;
        format = 0;
        started = job = verdict = failedStep = cause = serial = {};
        firmware = firmwareText = fpga = {};
    }
};

std::string_view text(od::value v) { return v.get_string(); }

void readVersions(od::value v, Record& r) {
    if (v.type() != od::json_type::object) return;
    r.haveAfter = true;
    for (od::field f : v.get_object()) {
        const std::string_view k = f.unescaped_key();
        if (k == "firmware") r.firmware = text(f.value());
        else if (k == "firmwareText") r.firmwareText = text(f.value());
        else if (k == "fpga") r.fpga = text(f.value());
    }
}

void readSteps(od::value v, Record& r) {
    for (od::value item : v.get_array()) {
        Step s;
        for (od::field f : item.get_object()) {
            const std::string_view k = f.unescaped_key();
            if (k == "step") s.name = text(f.value());
            else if (k == "result") s.result = text(f.value());
            else if (k == "ms") s.ms = f.value().get_double();
        }
        r.steps.push_back(std::move(s));
    }
}

// Parses one line into `r`; throws simdjson_error when it is no complete
// JSON object.
void parseRecord(od::parser& parser, const char* data, size_t size, size_t capacity, Record& r) {
    od::document doc = parser.iterate(data, size, capacity);
    for (od::field f : doc.get_object()) {
        const std::string_view k = f.unescaped_key();
        od::value v = f.value();
        if (k == "record") r.kindOk = std::string_view(v.get_string()) == recordKind;
        else if (k == "format") r.format = v.get_int64();
        else if (k == "started") r.started = text(v);
        else if (k == "job") r.job = text(v);
        else if (k == "verdict") r.verdict = text(v);
        else if (k == "failedStep") r.failedStep = text(v);
        else if (k == "cause") r.cause = text(v);
        else if (k == "versionsAfter") readVersions(v, r);
        else if (k == "steps") readSteps(v, r);
        else if (k == "adapter" && v.type() == od::json_type::object) {
            for (od::field a : v.get_object())
                if (std::string_view(a.unescaped_key()) == "serial") r.serial = text(a.value());
        }
    }
    // Two records glued into one line are no record.
    if (doc.current_location().error() != simdjson::OUT_OF_BOUNDS)
        throw simdjson::simdjson_error(simdjson::TRAILING_CONTENT);
}

bool blank(const char* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (p[i] != ' ' && p[i] != '\t' && p[i] != '\r') return false;
    return true;
}

}  // namespace

void LogSummary::addBytes(SourceCounts& source, const char* data, size_t size, size_t capacity,
                          bool last) {
    if (blank(data, size)) return;
    thread_local od::parser parser;
    thread_local Record r;
    r.clear();
    try {
        parseRecord(parser, data, size, capacity, r);
    } catch (const simdjson::simdjson_error&) {
        ++source.unreadable;
        if (last) source.tornLast = true;
        return;
    }
    DayCounts one;
    if (r.verdict == "passed") one.passed = 1;
    else if (r.verdict == "failed") one.failed = 1;
    else if (r.verdict == "cancelled") one.cancelled = 1;
    else if (r.verdict == "link lost") one.linkLost = 1;
    if (!r.kindOk || r.started.size() < 10 || one.total() == 0) {
        ++source.unreadable;
        if (last) source.tornLast = true;
        return;
    }
    ++source.records;
    if (r.format > knownFormat) ++source.newer;

    auto dayIt = days.find(r.started.substr(0, 10));
    if (dayIt == days.end()) dayIt = days.emplace(std::string(r.started.substr(0, 10)), DayCounts{}).first;
    DayCounts& day = dayIt->second;
    for (DayCounts* d : {&day, &totals}) {
        d->passed += one.passed;
        d->failed += one.failed;
        d->cancelled += one.cancelled;
        d->linkLost += one.linkLost;
    }
    for (const Step& s : r.steps) {
        auto it = steps.find(s.name);
        if (it == steps.end()) it = steps.emplace(std::string(s.name), StepStats{}).first;
        StepStats& st = it->second;
        ++st.runs;
        if (s.result == "ok") ++st.ok;
        st.ms.push_back(float(s.ms));
        st.slowestMs = std::max(st.slowestMs, s.ms);
    }
    if (one.failed || one.linkLost)
        ++failures[{one.linkLost ? std::string("link lost")
                                 : std::string(r.cause.empty() ? "unknown" : r.cause),
                    std::string(r.failedStep.empty() ? r.job : r.failedStep)}];
    if (!r.serial.empty() && r.haveAfter) {
        auto it = serials.find(r.serial);
        if (it == serials.end()) it = serials.emplace(std::string(r.serial), SerialFirmware{}).first;
        SerialFirmware& s = it->second;
        if (s.when <= r.started)
            s = {std::string(r.started), std::string(r.firmware), std::string(r.firmwareText),
                 std::string(r.fpga), std::string(r.job), std::string(r.verdict)};
    }
}

bool LogSummary::addLog(const std::string& path) {
    SourceCounts source;
    source.path = path;
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!f) {
        source.error = std::string("cannot read ") + path + ": " + std::strerror(errno);
        sources.push_back(source);
        return false;
    }
    // Lines are parsed where they lie in the buffer; the parser reads a little
    // past a line's end, which the padding allows.
    constexpr size_t block = 8 << 20;
    std::vector<char> buf(block + simdjson::SIMDJSON_PADDING);
    size_t have = 0;
    for (;;) {
        if (have == buf.size() - simdjson::SIMDJSON_PADDING)  // one line fills the buffer
            buf.resize(buf.size() * 2);
        const size_t room = buf.size() - simdjson::SIMDJSON_PADDING - have;
        const size_t got = std::fread(buf.data() + have, 1, room, f.get());
        source.bytes += int64_t(got);
        if (got == 0) break;
        have += got;
        size_t from = 0;
        while (const void* nl = std::memchr(buf.data() + from, '\n', have - from)) {
            const size_t end = size_t(static_cast<const char*>(nl) - buf.data());
            addBytes(source, buf.data() + from, end - from, buf.size() - from, false);
            from = end + 1;
        }
        std::memmove(buf.data(), buf.data() + from, have - from);
        have -= from;
    }
    if (std::ferror(f.get())) {
        source.error = std::string("cannot read ") + path + ": " + std::strerror(errno);
        sources.push_back(source);
        return false;
    }
    if (have > 0) addBytes(source, buf.data(), have, buf.size(), true);
    sources.push_back(source);
    return true;
}

void LogSummary::addText(const std::string& name, const std::string& content) {
    SourceCounts source;
    source.path = name;
    source.bytes = int64_t(content.size());
    std::string buf = content;
    buf.append(simdjson::SIMDJSON_PADDING, '\0');
    size_t from = 0;
    for (;;) {
        const size_t nl = content.find('\n', from);
        if (nl == std::string::npos) break;
        addBytes(source, buf.data() + from, nl - from, buf.size() - from, false);
        from = nl + 1;
    }
    if (from < content.size()) addBytes(source, buf.data() + from, content.size() - from, buf.size() - from, true);
    sources.push_back(source);
}

void LogSummary::finish() {
    for (auto& [name, st] : steps) {
        if (st.ms.empty()) continue;
        // The median of an even count is the mean of the two middle ones.
        const size_t n = st.ms.size();
        auto mid = st.ms.begin() + long(n / 2);
        std::nth_element(st.ms.begin(), mid, st.ms.end());
        double median = *mid;
        if (n % 2 == 0) median = (median + *std::max_element(st.ms.begin(), mid)) / 2;
        st.medianMs = median;
        std::vector<float>().swap(st.ms);
    }
}

int64_t LogSummary::unreadable() const {
    int64_t n = 0;
    for (const SourceCounts& s : sources) n += s.unreadable;
    return n;
}

std::string LogSummary::problems() const {
    std::vector<std::string> parts;
    for (const SourceCounts& s : sources) {
        if (!s.error.empty()) parts.push_back(s.error);
        if (s.unreadable > 0)
            parts.push_back(s.path + ": " + std::to_string(s.unreadable) +
                            (s.unreadable == 1 ? " line" : " lines") + " skipped" +
                            (s.tornLast ? " (the last one cut short)" : ""));
        if (s.newer > 0)
            parts.push_back(s.path + ": " + std::to_string(s.newer) +
                            (s.newer == 1 ? " record" : " records") +
                            " of a newer format, read for the fields known here");
    }
    std::string out;
    for (const std::string& p : parts) out += (out.empty() ? "" : "; ") + p;
    return out;
}

}  // namespace vorn::report
