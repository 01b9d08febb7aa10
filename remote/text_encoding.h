#pragma once
// The text encodings a parameter table file comes in: Windows-1252 (the code
// page the existing tools write), UTF-8 and UTF-16. Texts inside the program
// are UTF-8. Qt Core has no Windows-1252 codec and the table is tiny, so it is
// written out here; plain C++, so the CSV code stays free of Qt.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vorn::remote {

// The character a Windows-1252 byte stands for. The five bytes the code page
// leaves unassigned (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for the control
// characters of the same number, as Windows reads them, so they survive a
// round trip.
uint32_t cp1252ToUnicode(uint8_t byte);
// The Windows-1252 byte of a character, if the code page has one.
std::optional<uint8_t> unicodeToCp1252(uint32_t cp);

// Appends a character as UTF-8.
void appendUtf8(std::string& out, uint32_t cp);

// The offset of the first byte that does not begin a well-formed UTF-8
// character (overlong forms and surrogates are not well-formed), or npos.
size_t firstInvalidUtf8(std::string_view bytes);

// The text with every byte that does not begin a well-formed UTF-8 character
// replaced by the Windows-1252 character it is, as UTF-8.
std::string wellFormedUtf8(std::string_view bytes);

// Windows-1252 bytes as UTF-8.
std::string cp1252ToUtf8(std::string_view bytes);

// UTF-16 as UTF-8; nullopt when it is not well-formed (an odd byte count or a
// lone surrogate), with the byte offset of the fault in `badAt`.
std::optional<std::string> utf16ToUtf8(std::string_view bytes, bool bigEndian, size_t* badAt);

// UTF-8 as Windows-1252; nullopt when a character has no byte there, with
// that character in `missing` (as UTF-8). A byte that does not begin a
// well-formed UTF-8 character is taken as the Windows-1252 character it is.
std::optional<std::string> utf8ToCp1252(std::string_view utf8, std::string* missing = nullptr);

}  // namespace vorn::remote
