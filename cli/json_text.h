#pragma once
// Building JSON text by hand: the run record and `adapters --json` need no
// more than strings, numbers and nesting.

#include <string>
#include <string_view>

namespace vorn::cli {

// A JSON string literal, quotes included. Board and table texts are Latin-1
// (each byte one character); file names are taken as UTF-8 where they are
// valid UTF-8 and as Latin-1 otherwise, so the result is always valid UTF-8.
std::string jsonLatin1(std::string_view text);
std::string jsonPath(std::string_view path);

// Latin-1 bytes as UTF-8 (for a terminal).
std::string latin1ToUtf8(std::string_view text);

bool validUtf8(std::string_view text);

}  // namespace vorn::cli
