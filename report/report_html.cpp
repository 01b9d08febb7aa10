// The summary as one HTML page that needs nothing else: styles inline, the
// charts as inline SVG, every text from a log escaped, and a content policy
// that forbids loading anything, so the page shows the same offline as on a
// web server.
#include <algorithm>
#include <map>
#include <cstdio>
#include <vector>

#include "report/report_render.h"

namespace vorn::report {

namespace {

// A page's size follows the summary, not the log: long tables show their
// top rows and say how many more the CSV holds, and a text from a log shows
// its first characters.
constexpr size_t maxRows = 100;
// At most a year of days in the day chart, 40 bars per chart (80 for steps, two bars per step),
// and 200 bytes of any text from a log.
constexpr size_t maxChartDays = 366;
constexpr size_t maxBars = 40;
constexpr size_t maxCell = 200;

// Shortens a text to maxCell bytes and escapes it for HTML text and attribute values. If the byte
// at the cut is a UTF-8 continuation byte, the cut moves back to the start of that character, so
// no character is split, and an ellipsis marks the cut.
std::string esc(const std::string& whole) {
    std::string s = whole;
    if (s.size() > maxCell) {
        size_t cut = maxCell;
        while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xc0) == 0x80) --cut;  // whole characters
        s = s.substr(0, cut) + "\u2026";
    }
    std::string out;
    out.reserve(s.size());
    // Besides the five HTML specials, every C0 control except tab, and DEL, becomes U+FFFD; bytes
    // from 0x80 up pass through unchanged.
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default:
                // Control characters show as a replacement mark.
                if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f) out += "&#xfffd;";
                else out += c;
        }
    }
    return out;
}

// One decimal, the precision of every SVG coordinate and size on the page.
std::string num(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", v);
    return buf;
}

std::string n(int64_t v) { return std::to_string(v); }

// count points at the DayCounts field a verdict draws; the order of verdicts is the order of the
// segments from the bottom of a bar up and of the legend from left to right.
struct Verdict {
    const char* name;
    const char* colour;
    int64_t DayCounts::*count;
};
const Verdict verdicts[] = {{"passed", "#2e9d4a", &DayCounts::passed},
                            {"failed", "#d23c3c", &DayCounts::failed},
                            {"cancelled", "#e0b020", &DayCounts::cancelled},
                            {"link lost", "#e07020", &DayCounts::linkLost}};

// The title shows as a tooltip and is escaped; the colour goes in as it is, so it has to come from
// the constants in this file.
std::string rect(double x, double y, double w, double h, const char* colour, const std::string& title) {
    return "<rect x=\"" + num(x) + "\" y=\"" + num(y) + "\" width=\"" + num(w) + "\" height=\"" +
           num(h) + "\" fill=\"" + colour + "\"><title>" + esc(title) + "</title></rect>";
}

// extra is written into the tag unescaped, right after text-anchor.
std::string label(double x, double y, const std::string& text, const char* anchor = "start",
                  const char* extra = "") {
    return "<text x=\"" + num(x) + "\" y=\"" + num(y) + "\" text-anchor=\"" + anchor + "\"" + extra +
           ">" + esc(text) + "</text>";
}

// Boards per day, stacked by verdict: the last year of days in the log.
std::string daysChart(const LogSummary& s) {
    // The plot area is 850 by 170 pixels inside the 900 by 260 drawing, with room on the left for
    // the scale and below for the slanted day labels.
    const double width = 900, height = 260, left = 40, bottom = 60, top = 30;
    // days is ordered by its text, so when there are more than maxChartDays, only the last
    // maxChartDays in that order are drawn.
    std::vector<std::pair<std::string, DayCounts>> days(
        s.days.size() > maxChartDays ? std::prev(s.days.end(), long(maxChartDays)) : s.days.begin(),
        s.days.end());
    // The scale starts at 1, so an empty or all-zero chart never divides by zero; otherwise the
    // largest day's total reaches the top.
    int64_t most = 1;
    for (const auto& [day, c] : days) most = std::max(most, c.total());
    const double plotW = width - left - 10, plotH = height - top - bottom;
    // Each day gets an equal slot, and its bar fills 80% of the slot, kept between 1 and 48
    // pixels; e.g. 30 days give slots of 28.3 pixels and bars of 22.7.
    const double slot = days.empty() ? plotW : plotW / double(days.size());
    const double bar = std::max(1.0, std::min(48.0, slot * 0.8));
    std::string svg = "<svg id=\"chart-days\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" + num(width) +
                      "\" height=\"" + num(height) + "\" role=\"img\" aria-label=\"Boards per day\">";
    svg += "<line x1=\"" + num(left) + "\" y1=\"" + num(top + plotH) + "\" x2=\"" + num(width - 10) +
           "\" y2=\"" + num(top + plotH) + "\" stroke=\"#888\"/>";
    svg += label(left - 6, top + 4, n(most), "end") + label(left - 6, top + plotH, "0", "end");
    // Every day gets a label when there is room; else about 15 of them.
    const size_t every = std::max<size_t>(1, size_t(days.size() / 15 + (days.size() % 15 ? 1 : 0)));
    size_t i = 0;
    for (const auto& [day, c] : days) {
        const double x = left + double(i) * slot + (slot - bar) / 2;
        double y = top + plotH;
        // Segments stack upward from the baseline in verdict order, each as tall as its count's
        // share of most; a verdict with no count that day gets no segment.
        for (const Verdict& v : verdicts) {
            const int64_t k = c.*v.count;
            if (k == 0) continue;
            const double h = plotH * double(k) / double(most);
            y -= h;
            svg += rect(x, y, bar, h, v.colour, day + ": " + n(k) + " " + v.name);
        }
        if (i % every == 0)
            svg += "<text transform=\"translate(" + num(x + bar / 2) + "," + num(top + plotH + 8) +
                   ") rotate(45)\" font-size=\"11\">" + esc(day) + "</text>";
        ++i;
    }
    // The legend runs along the top of the chart, one entry every 110 pixels.
    double lx = left;
    for (const Verdict& v : verdicts) {
        svg += rect(lx, 6, 12, 12, v.colour, v.name) + label(lx + 16, 16, v.name);
        lx += 110;
    }
    return svg + "</svg>";
}

// Horizontal bars with a name on the left and a figure on the right.
struct Bar {
    std::string name;
    double value;
    std::string figure;
    const char* colour;
};
// Draws one 22-pixel row per bar; with no bars it still keeps one row's height and writes "none"
// there.
std::string barChart(const char* id, const char* title, const std::vector<Bar>& bars) {
    const double width = 900, nameW = 300, figW = 110, rowH = 22, top = 8;
    const double height = top + rowH * double(std::max<size_t>(bars.size(), 1)) + 8;
    double most = 0;
    for (const Bar& b : bars) most = std::max(most, b.value);
    // Bars scale to the largest value; if no value is above zero the scale is 1, so the division
    // stays defined.
    if (most <= 0) most = 1;
    std::string svg = std::string("<svg id=\"") + id + "\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                      num(width) + "\" height=\"" + num(height) + "\" role=\"img\" aria-label=\"" +
                      title + "\">";
    double y = top;
    for (const Bar& b : bars) {
        // The bar area is 490 pixels wide (900 less the name and figure columns), so a value half
        // the largest gets 245 pixels; the 1-pixel minimum keeps a zero value visible.
        const double w = std::max(1.0, (width - nameW - figW) * b.value / most);
        svg += label(nameW - 8, y + 15, b.name, "end");
        svg += rect(nameW, y + 3, w, rowH - 6, b.colour, b.name + ": " + b.figure);
        svg += label(nameW + w + 6, y + 15, b.figure);
        y += rowH;
    }
    if (bars.empty()) svg += label(nameW, top + 15, "none");
    return svg + "</svg>";
}

// The first maxRows rows, and a line for the rest.
std::string tableHtml(const std::vector<std::string>& head, const std::vector<std::vector<std::string>>& rows,
                      size_t firstNumber, const char* rest = "more rows", size_t total = 0) {
    // A caller can pass a total above the rows it gives, as the serial table does, so the closing
    // line counts rows it never passed; total is never taken below the rows given.
    total = std::max(total, rows.size());
    std::string out = "<table><tr>";
    for (const std::string& h : head) out += "<th>" + esc(h) + "</th>";
    out += "</tr>";
    for (size_t k = 0; k < rows.size() && k < maxRows; ++k) {
        const auto& r = rows[k];
        out += "<tr>";
        // Cells from firstNumber on are right-aligned as numbers; a firstNumber past the last
        // column, such as 99, aligns none of them.
        for (size_t i = 0; i < r.size(); ++i)
            out += std::string(i >= firstNumber ? "<td class=\"n\">" : "<td>") + esc(r[i]) + "</td>";
        out += "</tr>";
    }
    out += "</table>";
    // With more rows than shown, a line names the rest, e.g. 130 rows show 100 and "and 30 more
    // rows".
    const size_t shown = std::min(rows.size(), maxRows);
    if (total > shown)
        out += "<p class=\"more\">and " + n(int64_t(total - shown)) + " " + rest +
               " (all of them in the CSV: vornctl report --format csv)</p>";
    return out;
}

}  // namespace

// Builds the page top to bottom: heading with totals and problems, day chart, failures by cause
// and then by cause and step, step durations and step table, days newest first, and each serial's
// last firmware.
std::string renderHtml(const LogSummary& s) {
    // The content policy blocks every load except inline styles and data: images, so the page
    // fetches nothing from outside itself.
    std::string out =
        "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
        "style-src 'unsafe-inline'; img-src data:\">"
        "<title>Production report</title><style>"
        "body{font-family:sans-serif;margin:16px 24px;color:#222;background:#fff}"
        "h1{font-size:22px}h2{font-size:17px;margin-top:26px}"
        "table{border-collapse:collapse;font-size:13px}"
        "th,td{border:1px solid #ccc;padding:3px 8px;text-align:left}th{background:#eee}"
        "td.n{text-align:right}.note{color:#a03000}svg{display:block;font-size:12px}"
        "</style></head><body>\n";
    out += "<h1>Production report</h1>\n<p>" + n(s.records()) + " jobs from " + n(s.logsRead()) +
           (s.logsRead() == 1 ? " log" : " logs");
    // The range shown is the first and last day text in the days map's order.
    if (!s.days.empty()) out += ", " + esc(s.days.begin()->first) + " to " + esc(s.days.rbegin()->first);
    out += ": " + n(s.totals.boards()) + " boards (" + n(s.totals.passed) + " passed, " +
           n(s.totals.failed) + " failed, " + n(s.totals.cancelled) + " cancelled, " +
           n(s.totals.linkLost) + " link lost), " + n(s.totals.checks) + " checks, " +
           n(s.totals.noVerdict) + " ended without a verdict.</p>\n";
    if (const std::string p = s.problems(); !p.empty())
        out += "<p class=\"note\">Skipped: " + esc(p) + "</p>\n";

    out += "<h2>Boards per day</h2>\n" + daysChart(s) + "\n";

    // Failures by cause alone; a log may hold many causes.
    std::map<std::string, int64_t> byCause;
    // Counts for a cause are added up over all its steps; stable_sort puts the highest count first
    // and keeps causes with equal counts in the map's alphabetical order.
    for (const auto& [key, count] : s.failures) byCause[key.first] += count;
    std::vector<std::pair<std::string, int64_t>> causes(byCause.begin(), byCause.end());
    std::stable_sort(causes.begin(), causes.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::vector<Bar> causeBars;
    for (const auto& [cause, count] : causes)
        if (causeBars.size() < maxBars) causeBars.push_back({cause, double(count), n(count), "#d23c3c"});
    out += "<h2>Failures by cause</h2>\n" + barChart("chart-causes", "Failures by cause", causeBars) + "\n";
    std::vector<std::vector<std::string>> failRows;
    for (const auto& [key, count] : s.failures) failRows.push_back({key.first, key.second, n(count)});
    // The count column is parsed back from its text to sort rows highest first; equal counts keep
    // the map's (cause, step) order.
    std::stable_sort(failRows.begin(), failRows.end(), [](const auto& a, const auto& b) { return std::stoll(a[2]) > std::stoll(b[2]); });
    if (!failRows.empty()) out += tableHtml({"cause", "step", "jobs"}, failRows, 2) + "\n";

    // The steps run most often, as many as the chart shows well.
    std::vector<std::pair<std::string, const StepStats*>> byRuns;
    for (const auto& [name, st] : s.steps) byRuns.emplace_back(name, &st);
    // Steps run most come first, and ties stay alphabetical; each step adds a median bar and a
    // slowest bar until 80 bars are drawn, so the chart covers the 40 steps run most, while the
    // table lists every step up to maxRows.
    std::stable_sort(byRuns.begin(), byRuns.end(),
                     [](const auto& a, const auto& b) { return a.second->runs > b.second->runs; });
    std::vector<Bar> stepBars;
    std::vector<std::vector<std::string>> stepRows;
    for (const auto& [name, stp] : byRuns) {
        const StepStats& st = *stp;
        if (stepBars.size() < 2 * maxBars) stepBars.push_back({name + " (median)", st.medianMs, seconds(st.medianMs) + " s", "#3c78d2"});
        if (stepBars.size() < 2 * maxBars) stepBars.push_back({name + " (slowest)", st.slowestMs, seconds(st.slowestMs) + " s", "#9bb8e8"});
        stepRows.push_back({name, n(st.runs), n(st.ok), percent(st.ok, st.runs), seconds(st.medianMs),
                            seconds(st.slowestMs)});
    }
    out += "<h2>Step durations</h2>\n" + barChart("chart-steps", "Step durations", stepBars) + "\n";
    out += "<h2>Steps</h2>\n" +
           tableHtml({"step", "runs", "ok", "pass rate", "median s", "slowest s"}, stepRows, 1) + "\n";

    // The newest days first: the page shows the latest.
    std::vector<std::vector<std::string>> dayRows;
    // The map is walked backwards, so the last day text comes first and the earliest days are the
    // ones the row limit cuts off.
    for (auto it = s.days.rbegin(); it != s.days.rend(); ++it) dayRows.push_back(dayRow(it->first, it->second));
    out += "<h2>Boards per day (table)</h2>\n" +
           tableHtml({"day", "passed", "failed", "cancelled", "link lost", "boards", "checks",
                      "ended without a verdict"},
                     dayRows, 1, "earlier days") +
           "\n";

    std::vector<std::vector<std::string>> serialRows;
    // Only maxRows serials are fetched, newest first, but the full serial count goes to the table,
    // so the page says how many more the CSV holds.
    for (const auto& [serial, f] : serialsNewestFirst(s, maxRows))
        serialRows.push_back({serial, f->firmware, f->firmwareText, f->fpga, f->when, f->job, f->verdict});
    out += "<h2>Firmware each serial got last</h2>\n" +
           tableHtml({"serial", "firmware", "name", "FPGA", "when", "job", "verdict"}, serialRows, 99,
                     "more serials", s.serials.size()) +
           "\n</body></html>\n";
    return out;
}

}  // namespace vorn::report
