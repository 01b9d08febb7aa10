// The summary as text tables and as CSV.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "prodlog/instant.h"
#include "report/report_render.h"

namespace vorn::report {

namespace {

using Row = std::vector<std::string>;

// Columns as wide as their widest cell; numbers to the right.
std::string table(const Row& head, const std::vector<Row>& rows, size_t firstNumber) {
    // Widths start from the header and widen to each row's longest cell, measured in bytes.
    std::vector<size_t> w(head.size(), 0);
    auto widen = [&](const Row& r) {
        for (size_t i = 0; i < r.size() && i < w.size(); ++i) w[i] = std::max(w[i], r[i].size());
    };
    widen(head);
    for (const Row& r : rows) widen(r);
    // Cells from firstNumber on are padded on the left so they line up on the right; other cells
    // are padded on the right, except a row's last cell, so no line ends in spaces; columns are
    // two spaces apart.
    auto line = [&](const Row& r) {
        std::string out;
        for (size_t i = 0; i < r.size(); ++i) {
            const std::string pad(w[i] - r[i].size(), ' ');
            if (i) out += "  ";
            out += i >= firstNumber ? pad + r[i] : r[i] + (i + 1 < r.size() ? pad : "");
        }
        return out + "\n";
    };
    std::string out = line(head);
    for (const Row& r : rows) out += line(r);
    return out;
}

std::string n(int64_t v) { return std::to_string(v); }

// The cell first gets its formula guard, then is quoted only when it holds a comma, quote, CR or
// LF, with each quote doubled, e.g. a"b becomes "a""b".
std::string csvField(const std::string& cell) {
    const std::string s = spreadsheetSafe(cell);
    if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
    std::string q = "\"";
    for (char c : s) q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
}

// Cells are joined by commas, and each line ends in CRLF, as CSV expects.
std::string csvLine(const Row& r) {
    std::string out;
    for (size_t i = 0; i < r.size(); ++i) out += (i ? "," : "") + csvField(r[i]);
    return out + "\r\n";
}

// One row per day in the days map's order.
std::vector<Row> dayRows(const LogSummary& s) {
    std::vector<Row> rows;
    for (const auto& [day, c] : s.days) rows.push_back(dayRow(day, c));
    return rows;
}

// Every cell of a table as a terminal shows it.
std::vector<Row> safeRows(std::vector<Row> rows) {
    // rows is taken by value, so the caller's cells keep their raw text.
    for (Row& r : rows)
        for (std::string& c : r) c = terminalSafe(c);
    return rows;
}

// The highest counts come first; stable_sort keeps equal counts in the map's (cause, step) order.
std::vector<Row> failureRows(const LogSummary& s) {
    std::vector<std::pair<std::pair<std::string, std::string>, int64_t>> f(s.failures.begin(),
                                                                           s.failures.end());
    // The most frequent first.
    std::stable_sort(f.begin(), f.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::vector<Row> rows;
    for (const auto& [key, count] : f) rows.push_back({key.first, key.second, n(count)});
    return rows;
}

}  // namespace

// Milliseconds to seconds with two decimals, e.g. 1500 gives "1.50".
std::string seconds(double ms) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", ms / 1000.0);
    return buf;
}

// A zero or negative whole gives "-" rather than a division; 3 of 4 gives "75.0%".
std::string percent(int64_t part, int64_t whole) {
    if (whole <= 0) return "-";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f%%", 100.0 * double(part) / double(whole));
    return buf;
}

std::vector<std::string> dayRow(const std::string& day, const DayCounts& c) {
    return {day, n(c.passed), n(c.failed), n(c.cancelled), n(c.linkLost), n(c.boards()), n(c.checks),
            n(c.noVerdict)};
}

// Each serial's instant is read once into an Item; serials without one get INT64_MIN and so sort
// after all others. Ties go to the greater start text, then to the smaller serial. partial_sort
// orders only the first n, which is all that is returned, and the pointers refer into s.serials.
std::vector<std::pair<std::string, const SerialFirmware*>> serialsNewestFirst(const LogSummary& s,
                                                                             size_t count) {
    // Each time read once; times that cannot be read come last, by text.
    struct Item {
        int64_t at;
        const std::string* serial;
        const SerialFirmware* f;
    };
    std::vector<Item> items;
    items.reserve(s.serials.size());
    for (const auto& [serial, f] : s.serials)
        items.push_back({f.at.value_or(INT64_MIN), &serial, &f});
    const size_t n = std::min(count, items.size());
    std::partial_sort(items.begin(), items.begin() + long(n), items.end(), [](const Item& a, const Item& b) {
        if (a.at != b.at) return a.at > b.at;
        if (a.f->when != b.f->when) return a.f->when > b.f->when;
        return *a.serial < *b.serial;
    });
    std::vector<std::pair<std::string, const SerialFirmware*>> out;
    for (size_t i = 0; i < n; ++i) out.emplace_back(*items[i].serial, items[i].f);
    return out;
}

std::string terminalSafe(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    auto hex = [&](const char* form, unsigned v) {
        char buf[16];
        std::snprintf(buf, sizeof buf, form, v);
        out += buf;
    };
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const size_t size = s.size();
    for (size_t i = 0; i < size;) {
        const unsigned c = p[i];
        // Bytes below 0x20 and DEL are written as a hex escape, e.g. ESC as \x1b.
        if (c < 0x20 || c == 0x7f) {
            hex("\\x%02x", c);
            ++i;
            continue;
        }
        if (c < 0x80) {
            out += char(c);
            ++i;
            continue;
        }
        // A whole UTF-8 sequence, or the byte alone escaped.
        const size_t len = c >= 0xf5 ? 0 : c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 && c < 0xe0 ? 2 : 0;
        // The lead byte sets the length: C2 to DF take two bytes, E0 to EF three, F0 to F4 four,
        // while C0, C1, F5 and up and stray continuation bytes take none. A sequence is kept only
        // if it fits in the string and each following byte is a continuation byte; otherwise only
        // the lead byte is escaped and the next byte is examined anew.
        bool whole = len > 0 && i + len <= size;
        for (size_t k = 1; whole && k < len; ++k) whole = (p[i + k] & 0xc0) == 0x80;
        if (!whole) {
            hex("\\x%02x", c);
            ++i;
            continue;
        }
        if (len == 2 && c == 0xc2 && p[i + 1] < 0xa0) hex("\\u%04x", p[i + 1]);  // C1 controls
        else out.append(s, i, len);
        i += len;
    }
    return out;
}

// Empty text is returned unchanged; text beginning with =, +, -, @, tab or CR gets a leading
// quote, e.g. "=SUM(A1)" becomes "'=SUM(A1)".
std::string spreadsheetSafe(const std::string& s) {
    if (s.empty() || std::string_view("=+-@\t\r").find(s[0]) == std::string_view::npos) return s;
    return "'" + s;
}

// Every text from a log passes through terminalSafe before it is printed; steps and serials are
// listed in map order, failures highest count first.
std::string renderText(const LogSummary& s) {
    std::string out = "Production report: " + n(s.records()) + " jobs from " + n(s.logsRead()) +
                      (s.logsRead() == 1 ? " log" : " logs");
    if (!s.days.empty())
        out += ", " + terminalSafe(s.days.begin()->first) + " to " + terminalSafe(s.days.rbegin()->first);
    out += "\n";
    out += "Boards " + n(s.totals.boards()) + ": passed " + n(s.totals.passed) + ", failed " +
           n(s.totals.failed) + ", cancelled " + n(s.totals.cancelled) + ", link lost " +
           n(s.totals.linkLost) + "; checks " + n(s.totals.checks) + "; ended without a verdict " +
           n(s.totals.noVerdict) + "\n";
    if (const std::string p = s.problems(); !p.empty()) out += "Skipped: " + terminalSafe(p) + "\n";

    out += "\nBoards per day\n";
    out += table({"day", "passed", "failed", "cancelled", "link lost", "boards", "checks",
                  "no verdict"},
                 safeRows(dayRows(s)), 1);

    out += "\nSteps\n";
    std::vector<Row> steps;
    for (const auto& [name, st] : s.steps)
        steps.push_back({name, n(st.runs), n(st.ok), percent(st.ok, st.runs), seconds(st.medianMs),
                         seconds(st.slowestMs)});
    out += table({"step", "runs", "ok", "pass rate", "median s", "slowest s"}, safeRows(steps), 1);

    out += "\nFailures by cause and step\n";
    out += s.failures.empty() ? "none\n" : table({"cause", "step", "jobs"}, safeRows(failureRows(s)), 2);

    out += "\nFirmware each serial got last\n";
    std::vector<Row> serials;
    for (const auto& [serial, f] : s.serials)
        serials.push_back({serial, f.firmware, f.firmwareText, f.fpga, f.when, f.job, f.verdict});
    // firstNumber 99 keeps every serial column left-aligned.
    out += serials.empty() ? "none\n"
                           : table({"serial", "firmware", "name", "FPGA", "when", "job", "verdict"},
                                   safeRows(serials), 99);
    return out;
}

std::string renderCsv(const LogSummary& s) {
    // One table after the other, each with its header; the first column
    // names the table on every row, so a sheet can filter by it.
    std::string out = csvLine({"table", "day", "passed", "failed", "cancelled", "link lost", "total",
                               "checks", "ended without a verdict"});
    // Each day row gets "days" in front; its "total" column holds boards() from dayRow.
    for (Row r : dayRows(s)) {
        r.insert(r.begin(), "days");
        out += csvLine(r);
    }
    // Each later table follows an empty line and brings its own header.
    out += "\r\n" + csvLine({"table", "step", "runs", "ok", "pass rate", "median ms", "slowest ms"});
    for (const auto& [name, st] : s.steps) {
        char rate[32], median[32], slowest[32];
        // The pass rate here is a fraction from 0 to 1 with four decimals, 0 for a step that never
        // ran; durations stay in milliseconds with three decimals.
        std::snprintf(rate, sizeof rate, "%.4f", st.runs ? double(st.ok) / double(st.runs) : 0.0);
        std::snprintf(median, sizeof median, "%.3f", st.medianMs);
        std::snprintf(slowest, sizeof slowest, "%.3f", st.slowestMs);
        out += csvLine({"steps", name, n(st.runs), n(st.ok), rate, median, slowest});
    }
    out += "\r\n" + csvLine({"table", "cause", "step", "jobs"});
    for (Row r : failureRows(s)) {
        r.insert(r.begin(), "failures");
        out += csvLine(r);
    }
    out += "\r\n" + csvLine({"table", "serial", "firmware", "name", "fpga", "when", "job", "verdict"});
    // Serials are listed in the map's order of serial text, not by time.
    for (const auto& [serial, f] : s.serials)
        out += csvLine({"serials", serial, f.firmware, f.firmwareText, f.fpga, f.when, f.job, f.verdict});
    out += "\r\n" + csvLine({"table", "log", "records", "skipped lines", "last line cut short", "newer format", "error"});
    // Every source appears, including those that failed and those that repeated an earlier file.
    for (const SourceCounts& c : s.sources)
        out += csvLine({"logs", c.path, n(c.records), n(c.unreadable), c.tornLast ? "yes" : "no",
                        n(c.newer), c.error});
    return out;
}

}  // namespace vorn::report
