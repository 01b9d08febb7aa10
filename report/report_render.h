#pragma once
// A production summary (log_summary.h) as people read it: a text table for
// the terminal, CSV for a spreadsheet, and one self-contained HTML page with
// its charts drawn inline as SVG (it loads nothing from anywhere).

#include <string>
#include <utility>
#include <vector>

#include "report/log_summary.h"

namespace vorn::report {

std::string renderText(const LogSummary& s);
std::string renderCsv(const LogSummary& s);
std::string renderHtml(const LogSummary& s);

// Shared by the renderers: a duration in seconds ("1.50"), a rate ("75.0%").
std::string seconds(double ms);
std::string percent(int64_t part, int64_t whole);

// Text from a log made safe for a terminal: control characters (C0, DEL,
// C1) and bytes that are no UTF-8 shown escaped ("\x1b", "\u009b"), so a
// board's reply cannot move the cursor or clear the screen.
std::string terminalSafe(const std::string& s);
// A CSV cell that a spreadsheet would take for a formula (it begins with
// =, +, -, @, a tab or a carriage return) begins with ' instead.
std::string spreadsheetSafe(const std::string& s);

// The summary's "Boards per day" row: day, the verdicts of boards, their
// total, checks, jobs that ended without a verdict.
std::vector<std::string> dayRow(const std::string& day, const DayCounts& c);
// The `count` serials that got their firmware last, the latest first.
std::vector<std::pair<std::string, const SerialFirmware*>> serialsNewestFirst(const LogSummary& s,
                                                                             size_t count);

}  // namespace vorn::report
