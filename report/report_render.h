#pragma once
// A production summary (log_summary.h) as people read it: a text table for
// the terminal, CSV for a spreadsheet, and one self-contained HTML page with
// its charts drawn inline as SVG (it loads nothing from anywhere).

#include <string>

#include "report/log_summary.h"

namespace vorn::report {

std::string renderText(const LogSummary& s);
std::string renderCsv(const LogSummary& s);
std::string renderHtml(const LogSummary& s);

// Shared by the renderers: a duration in seconds ("1.50"), a rate ("75.0%").
std::string seconds(double ms);
std::string percent(int64_t part, int64_t whole);

}  // namespace vorn::report
