#include "remote/param_find.h"

#include <algorithm>

namespace vorn::remote {

namespace {

// A UTF-8 upper-case letter of Latin-1 (U+00C0 to U+00DE without U+00D7) is
// C3 80..9E; its lower case is 0x20 above in the second byte.
bool latin1Upper(unsigned char lead, unsigned char next) {
    return lead == 0xC3 && next >= 0x80 && next <= 0x9E && next != 0x97;
}

// The byte at `i` of `p`, case folded as foldCase folds it.
inline unsigned char foldedAt(const unsigned char* p, size_t i) {
    const unsigned char c = p[i];
    if (unsigned(c - 'A') < 26u) return c + 0x20;
    if (c >= 0x80 && c <= 0x9E && c != 0x97 && i > 0 && p[i - 1] == 0xC3) return c + 0x20;
    return c;
}

// Whether `haystack` holds `needle` (already folded), folding `haystack` on
// the way, without building a folded copy of every cell.
bool containsFolded(std::string_view haystack, std::string_view needle) {
    if (needle.empty()) return true;
    if (haystack.size() < needle.size()) return false;
    const auto* h = reinterpret_cast<const unsigned char*>(haystack.data());
    const auto* n = reinterpret_cast<const unsigned char*>(needle.data());
    const size_t last = haystack.size() - needle.size();
    for (size_t i = 0; i <= last; ++i) {
        if (foldedAt(h, i) != n[0]) continue;
        size_t k = 1;
        while (k < needle.size() && foldedAt(h, i + k) == n[k]) ++k;
        if (k == needle.size()) return true;
    }
    return false;
}

std::string_view trimmed(std::string_view s) {
    const size_t b = s.find_first_not_of(' ');
    if (b == std::string_view::npos) return {};
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

}  // namespace

std::string foldCase(std::string_view text) {
    std::string out(text);
    for (size_t i = 0; i < out.size(); ++i) {
        const auto c = static_cast<unsigned char>(out[i]);
        if (c >= 'A' && c <= 'Z') out[i] = char(c + 0x20);
        if (i > 0 && latin1Upper(static_cast<unsigned char>(out[i - 1]), c))
            out[i] = char(c + 0x20);
    }
    return out;
}

ParamFind::ParamFind(std::string_view query) {
    const std::string_view q = trimmed(query);
    m_folded = foldCase(q);
    m_number = parseDecimal(q);
}

std::optional<int32_t> ParamFind::match(const ParamTable& table, int32_t row) const {
    if (empty() || row <= 0 || row >= table.rowCount()) return std::nullopt;
    if (m_number) {
        const std::string& n = table.cell(colNumber, row);
        // Most cells are not the number: compare the digits before parsing.
        if (!n.empty() && n.find(m_folded.back()) != std::string::npos &&
            parseDecimal(n) == m_number)
            return colNumber;
    }
    if (containsFolded(table.cell(colText, row), m_folded)) return colText;
    return std::nullopt;
}

std::optional<FindHit> ParamFind::next(const ParamTable& table, int32_t from, bool forward) const {
    const int32_t rows = table.rowCount() - 1;  // rows 1 .. rowCount-1
    if (empty() || rows <= 0) return std::nullopt;
    int32_t start = std::clamp(from, 0, rows);
    // No row yet: forward begins at the first row, backward at the last.
    if (start == 0) start = forward ? rows : 1;
    // One pass over every row finds the hit and counts: forward the order is
    // start+1 .. rows, 1 .. start; backward start-1 .. 1, rows .. start.
    FindHit firstAfter, firstUpTo, lastBefore, lastFrom;
    int32_t total = 0;
    for (int32_t r = 1; r <= rows; ++r) {
        const auto col = match(table, r);
        if (!col) continue;
        const FindHit seen{r, *col, ++total, 0};
        if (r > start) {
            if (firstAfter.row == 0) firstAfter = seen;
        } else if (firstUpTo.row == 0) {
            firstUpTo = seen;
        }
        if (r < start)
            lastBefore = seen;
        else
            lastFrom = seen;
    }
    if (total == 0) return std::nullopt;
    FindHit hit = forward ? (firstAfter.row ? firstAfter : firstUpTo)
                          : (lastBefore.row ? lastBefore : lastFrom);
    hit.total = total;
    return hit;
}

}  // namespace vorn::remote
