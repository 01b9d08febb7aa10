/*
 * Pairs started lines with their records by id. A record cancels its open start, and a record read
 * first is held in m_early to cancel the start that comes after it. unpaired returns what is left,
 * sorted by reading order.
 */
#include "prodlog/job_pairing.h"

#include <algorithm>

namespace vorn::prodlog {

void JobPairing::add(const Entry& e) {
    if (e.id.empty()) return;
    const std::string id(e.id);
    if (!e.isStart) {
        // A record with no open start is remembered for its start, in case that start comes later.
        if (m_open.erase(id) == 0) m_early.insert(id);
        return;
    }
    if (m_early.erase(id) > 0) return;
    OpenStart s{id,
                std::string(e.started),
                std::string(e.program),
                std::string(e.job),
                std::string(e.serial),
                e.counts,
                std::string(e.line),
                m_order++};
    // A repeated start id replaces the earlier start and takes a new order.
    m_open.insert_or_assign(id, std::move(s));
}

std::vector<OpenStart> JobPairing::unpaired() const {
    std::vector<OpenStart> out;
    out.reserve(m_open.size());
    for (const auto& [id, s] : m_open) out.push_back(s);
    // The map keeps no order, so the stored counter restores reading order.
    std::sort(out.begin(), out.end(),
              [](const OpenStart& a, const OpenStart& b) { return a.order < b.order; });
    return out;
}

}  // namespace vorn::prodlog
