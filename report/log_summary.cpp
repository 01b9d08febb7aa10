/*
 * Gathers production-log records into LogSummary's tallies. addLog and addText pass each record
 * the reader yields to add. For every record, add feeds the job pairing. For a finished job it
 * also updates the day's counts, the totals, the per-step statistics, the (cause, step) failure
 * count and the latest firmware per serial. What reading each source met goes into sources. add
 * keeps pointers into the nodes of days, steps and serials, which std::map never moves on
 * insertion, so consecutive records with the same day or step order skip the look-up. finish must
 * follow the last log: it turns the collected durations into medians and books starts that never
 * got a record as jobs without a verdict.
 */
#include "report/log_summary.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "prodlog/instant.h"

namespace vorn::report {

namespace {
// Gives the words the reports show for a verdict; the closing return yields "failed" for any value
// outside the four named cases.
constexpr std::string_view verdictText(prodlog::Verdict v) {
    switch (v) {
        case prodlog::Verdict::Passed:
            return "passed";
        case prodlog::Verdict::Failed:
            return "failed";
        case prodlog::Verdict::Cancelled:
            return "cancelled";
        case prodlog::Verdict::LinkLost:
            return "link lost";
    }
    return "failed";
}
}  // namespace

void LogSummary::add(const prodlog::Entry& e) {
    // Every record, start or end, goes to the pairing first; a start record stops here, and finish
    // later counts the starts the pairing left unmatched.
    m_pairing.add(e);
    if (e.isStart) return;
    // The day's counts are looked up again only when nothing is cached or the day text differs
    // from the record before; a new day is created with zero counts.
    if (!m_lastDayCounts || e.day() != m_lastDay) {
        auto it = days.find(e.day());
        if (it == days.end()) it = days.emplace(std::string(e.day()), DayCounts{}).first;
        m_lastDay = it->first;
        m_lastDayCounts = &it->second;
    }
    m_lastDayCounts->count(e);
    totals.count(e);
    // The cache grows to the longest step list seen; slot i keeps the name and stats pointer of
    // step i of the record before, so a record whose i-th step has the same name reuses the
    // pointer without a map look-up.
    if (m_lastSteps.size() < e.steps.size()) m_lastSteps.resize(e.steps.size());
    for (size_t i = 0; i < e.steps.size(); ++i) {
        const prodlog::Step& s = e.steps[i];
        auto& [cachedName, cached] = m_lastSteps[i];
        if (!cached || cachedName != s.name) {
            auto it = steps.find(s.name);
            if (it == steps.end()) it = steps.emplace(std::string(s.name), StepStats{}).first;
            cachedName = it->first;
            cached = &it->second;
        }
        StepStats& st = *cached;
        ++st.runs;
        // A step counts as passed only when its result is exactly "ok"; every duration is kept
        // until finish takes the median.
        if (s.result == "ok") ++st.ok;
        st.ms.push_back(float(s.ms));
        st.slowestMs = std::max(st.slowestMs, s.ms);
    }
    // A link-lost job is booked under the cause "link lost" whatever cause it carries; other
    // failures with no cause go under "unknown", and a failure with no failed step goes under the
    // job's name, e.g. a failed job "flash" with neither adds one to ("unknown", "flash").
    const bool linkLost = e.verdict == prodlog::Verdict::LinkLost;
    if (e.verdict == prodlog::Verdict::Failed || linkLost)
        ++failures[{linkLost ? std::string("link lost")
                             : std::string(e.cause.empty() ? "unknown" : e.cause),
                    std::string(e.failedStep.empty() ? e.job : e.failedStep)}];
    // Only records that name a serial and read the board's versions after the work update that
    // serial; m_serialIndex hashes string_view keys to the entry in serials, so a known serial is
    // found without building a std::string.
    if (!e.serial.empty() && e.after.present) {
        auto idx = m_serialIndex.find(e.serial);
        if (idx == m_serialIndex.end()) {
            SerialFirmware* f =
                &serials.emplace(std::string(e.serial), SerialFirmware{}).first->second;
            idx = m_serialIndex.emplace(std::string(e.serial), f).first;
        }
        SerialFirmware& s = *idx->second;
        // Later in time, whatever the offsets the benches' clocks wrote; of
        // two at the same instant, the one read last.
        const std::optional<int64_t> at = prodlog::instantMs(e.started);
        // The first record for a serial always wins; when both starts parse to instants the larger
        // wins, a tie going to this record; when only one parses, the parsed one wins; when
        // neither does, the start texts are compared as strings.
        const bool later = s.when.empty() || (at && s.at   ? *at >= *s.at
                                              : at || s.at ? at.has_value()
                                                           : e.started >= s.when);
        if (later)
            s = {std::string(e.started),
                 at,
                 std::string(e.after.firmware),
                 std::string(e.after.firmwareText),
                 std::string(e.after.fpga),
                 std::string(e.job),
                 std::string(verdictText(e.verdict))};
    }
}

// unreadable takes the reader's total of skipped lines; tooLong and tornLast are parts of that
// total, not additions to it.
void LogSummary::addCounts(SourceCounts& source, const prodlog::ReadCounts& c) {
    source.records = c.records;
    source.unreadable = c.skipped();
    source.tooLong = c.tooLong;
    source.newer = c.newer;
    source.tornLast = c.tornLast;
    source.bytes = c.bytes;
}

// Regular files are recognised by device and inode, so one file named twice or reached through a
// link is read once; a path that stat fails on, or that is not a regular file, goes on to readLog,
// which reports the error.
bool LogSummary::addLog(const std::string& path) {
    SourceCounts source;
    source.path = path;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        if (!m_files.insert({st.st_dev, st.st_ino}).second) {
            // The earlier name comes from a source that was read and still resolves to the same
            // device and inode; when none does, the text "a log named before" is used.
            for (const SourceCounts& s : sources)
                if (struct stat o{}; s.read() && ::stat(s.path.c_str(), &o) == 0 &&
                                     o.st_dev == st.st_dev && o.st_ino == st.st_ino)
                    source.sameAs = s.path;
            if (source.sameAs.empty()) source.sameAs = "a log named before";
            // A repeated file is recorded with sameAs set, so read() is false for it and logsRead
            // leaves it out.
            sources.push_back(source);
            return false;
        }
    }
    prodlog::ReadCounts counts;
    std::string error;
    // Each record the reader yields goes straight to add; stopAsked lets an interrupt end the read
    // early, and the counts and error are kept whether or not the read succeeded.
    const bool ok = prodlog::readLog(
        path, [this](const prodlog::Entry& e) { add(e); }, counts, error, stopAsked);
    addCounts(source, counts);
    source.error = error;
    sources.push_back(source);
    return ok;
}

// Reads a log already in memory: no file identity is checked and no error text is recorded for it.
void LogSummary::addText(const std::string& name, const std::string& content) {
    SourceCounts source;
    source.path = name;
    prodlog::ReadCounts counts;
    prodlog::readText(
        content, [this](const prodlog::Entry& e) { add(e); }, counts);
    addCounts(source, counts);
    sources.push_back(source);
}

// True when the path resolves to the device and inode of a regular file given to addLog, whether
// or not reading it succeeded.
bool LogSummary::isInput(const std::string& path) const {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && m_files.count({st.st_dev, st.st_ino}) > 0;
}

void LogSummary::finish() {
    for (auto& [name, st] : steps) {
        if (st.ms.empty()) continue;
        // The median of an even count is the mean of the two middle ones.
        const size_t n = st.ms.size();
        // nth_element puts the upper middle value at n/2; for an even count the lower middle is
        // the largest value before it, e.g. durations 10, 20, 30, 40 give 30 and 20, so the median
        // is 25.
        auto mid = st.ms.begin() + long(n / 2);
        std::nth_element(st.ms.begin(), mid, st.ms.end());
        double median = *mid;
        if (n % 2 == 0) median = (median + *std::max_element(st.ms.begin(), mid)) / 2;
        st.medianMs = median;
        // Swapping with an empty vector releases the durations' memory, which clear alone would
        // keep.
        std::vector<float>().swap(st.ms);
    }
    // Each start left unmatched counts once as no verdict, on its own day (creating that day if no
    // record had it) and in the totals.
    for (const prodlog::OpenStart& s : m_pairing.unpaired()) {
        auto it = days.find(s.day());
        if (it == days.end()) it = days.emplace(std::string(s.day()), DayCounts{}).first;
        ++it->second.noVerdict;
        ++totals.noVerdict;
    }
    // The cached pointers are dropped so any later add looks its day and steps up afresh.
    m_lastDayCounts = nullptr;
    m_lastSteps.clear();
}

// Counts the sources that were read, those with neither an error nor an earlier same file.
int64_t LogSummary::logsRead() const {
    return std::count_if(sources.begin(), sources.end(),
                         [](const SourceCounts& s) { return s.read(); });
}

int64_t LogSummary::unreadable() const {
    int64_t n = 0;
    for (const SourceCounts& s : sources) n += s.unreadable;
    return n;
}

// Gathers, source by source, the error, the repeat notice, the skipped lines with their reasons
// and the newer-format count, joined by "; ", e.g. "a.jsonl: 3 lines skipped (1 line over 1 MiB,
// the last one cut short)".
std::string LogSummary::problems() const {
    std::vector<std::string> parts;
    for (const SourceCounts& s : sources) {
        if (!s.error.empty()) parts.push_back(s.error);
        if (!s.sameAs.empty()) parts.push_back(s.path + " is " + s.sameAs + " again, read once");
        if (s.unreadable > 0) {
            std::string why;
            if (s.tooLong > 0)
                why += std::to_string(s.tooLong) + (s.tooLong == 1 ? " line" : " lines") +
                       " over 1 MiB";
            if (s.tornLast) why += std::string(why.empty() ? "" : ", ") + "the last one cut short";
            parts.push_back(s.path + ": " + std::to_string(s.unreadable) +
                            (s.unreadable == 1 ? " line" : " lines") + " skipped" +
                            (why.empty() ? "" : " (" + why + ")"));
        }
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
