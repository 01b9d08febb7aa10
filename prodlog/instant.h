#pragma once
// Start times as written in the log ("2026-12-14T02:40:00.000+02:00") are
// local times with their offset: texts of two offsets do not sort in time.
// Compared as instants, they do.

#include <cstdint>
#include <optional>
#include <string_view>

namespace vorn::prodlog {

// Milliseconds since 1970-01-01T00:00Z; nullopt when `text` is no ISO 8601
// date and time with seconds and an offset ("Z" or "+hh:mm").
std::optional<int64_t> instantMs(std::string_view text);

// Whether `a` is later than `b` in time; times that cannot be read come
// before every time that can, and compare as text among themselves.
bool laterThan(std::string_view a, std::string_view b);

}  // namespace vorn::prodlog
