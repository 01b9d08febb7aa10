#pragma once
#include <string>

namespace vorn::cli {
// The bytes of a reply with control bytes made visible: CR as \r, LF as \n,
// TAB as \t, a backslash as \\, other bytes below 32 and 127..255 as \xHH.
std::string visibleText(const std::string& bytes);
}  // namespace vorn::cli
