/*
 * Parses a fixed-layout ISO 8601 date and time, field by field, into milliseconds since the Unix
 * epoch. The date becomes a day count, the offset is subtracted to reach UTC, and laterThan orders
 * texts by these instants.
 */
#include "prodlog/instant.h"

namespace vorn::prodlog {

namespace {

// Exactly n decimal digits starting at `at`. It is false when the text is too short or holds any
// non-digit, including a sign.
bool digits(std::string_view s, size_t at, size_t n, int& out) {
    if (at + n > s.size()) return false;
    out = 0;
    for (size_t i = at; i < at + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        out = out * 10 + (s[i] - '0');
    }
    return true;
}

// Days since 1970-01-01 of a date in the proleptic Gregorian calendar.
int64_t daysFromCivil(int64_t y, int m, int d) {
    // March-based years: January 1970 counts in year 1969. For 1970-01-01 this gives era 4, yoe
    // 369, doy 306 and doe 135080, and 584388 + 135080 - 719468 = 0.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

}  // namespace

std::optional<int64_t> instantMs(std::string_view s) {
    int y, mo, d, h, mi, sec;
    if (!digits(s, 0, 4, y) || s.size() < 19 || s[4] != '-' || !digits(s, 5, 2, mo) ||
        s[7] != '-' || !digits(s, 8, 2, d) || (s[10] != 'T' && s[10] != ' ') ||
        !digits(s, 11, 2, h) || s[13] != ':' || !digits(s, 14, 2, mi) || s[16] != ':' ||
        !digits(s, 17, 2, sec))
        return std::nullopt;
    // The day is checked against 31 only, not its month. Second 60 is accepted and runs into the
    // next minute.
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || sec > 60) return std::nullopt;
    size_t at = 19;
    int64_t ms = 0;
    if (at < s.size() && s[at] == '.') {
        ++at;
        // The first fraction digit is worth 100 ms. Past the third, the scale reaches 0, so ".5"
        // gives 500 and ".1234" gives 123.
        int64_t scale = 100;
        const size_t from = at;
        for (; at < s.size() && s[at] >= '0' && s[at] <= '9'; ++at) {
            ms += (s[at] - '0') * scale;
            scale /= 10;
        }
        if (at == from) return std::nullopt;
    }
    int64_t offsetMin = 0;
    if (at < s.size() && s[at] == 'Z') {
        ++at;
    } else if (at < s.size() && (s[at] == '+' || s[at] == '-')) {
        int oh, om;
        if (!digits(s, at + 1, 2, oh) || at + 3 >= s.size() || s[at + 3] != ':' ||
            !digits(s, at + 4, 2, om) || oh > 23 || om > 59)
            return std::nullopt;
        // The offset is subtracted to reach UTC: 02:40 at +02:00 is 00:40Z.
        offsetMin = (s[at] == '-' ? -1 : 1) * (oh * 60 + om);
        at += 6;
    } else {
        return std::nullopt;
    }
    if (at != s.size()) return std::nullopt;
    const int64_t minutes = daysFromCivil(y, mo, d) * 1440 + h * 60 + mi - offsetMin;
    return (minutes * 60 + sec) * 1000 + ms;
}

bool laterThan(std::string_view a, std::string_view b) {
    const auto ia = instantMs(a), ib = instantMs(b);
    if (ia && ib) return *ia > *ib;
    // Reached with exactly one readable time, which counts as the later one.
    if (ia != ib) return ia.has_value();
    return a > b;
}

}  // namespace vorn::prodlog
