/*
 * Converts text between UTF-8, cp1252 and UTF-16 byte strings. The one table gives the code points
 * of bytes 0x80 to 0x9F, and every other cp1252 byte equals its code point, so both cp1252
 * directions rest on it. decodeUtf8At is the shared strict decoder that tells well-formed UTF-8
 * from stray bytes, and appendUtf8 is the shared encoder for each code point written out.
 * Conversions that can fail answer std::nullopt and, when given a pointer, report where or what
 * failed.
 */
#include "remote/text_encoding.h"

namespace vorn::remote {

namespace {

// Bytes 0x80 to 0x9F; every other byte is the character of the same number.
constexpr uint16_t cp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98
};

// Decodes one well-formed UTF-8 character at `i`; answers its length, or 0
// when the bytes there are not one.
size_t decodeUtf8At(std::string_view s, size_t i, uint32_t& cp) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    size_t len = 0;
    uint32_t minCp = 0;
    // The lead byte fixes the length and gives its payload bits, e.g. 0xC3 gives len 2 and payload
    // 3; minCp later rejects overlong forms such as 0xC0 0x80 for 0.
    if ((b0 & 0xE0) == 0xC0) len = 2, cp = b0 & 0x1F, minCp = 0x80;
    else if ((b0 & 0xF0) == 0xE0) len = 3, cp = b0 & 0x0F, minCp = 0x800;
    else if ((b0 & 0xF8) == 0xF0) len = 4, cp = b0 & 0x07, minCp = 0x10000;
    else return 0;
    // A sequence cut off by the end of the string is not a character.
    if (i + len > s.size()) return 0;
    for (size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    // Values beyond U+10FFFF and UTF-16 surrogate values are refused too, so a nonzero length
    // comes only with a valid scalar value in `cp`.
    if (cp < minCp || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

}  // namespace

uint32_t cp1252ToUnicode(uint8_t byte) {
    return byte >= 0x80 && byte <= 0x9F ? cp1252High[byte - 0x80] : byte;
}

std::optional<uint8_t> unicodeToCp1252(uint32_t cp) {
    // ASCII and 0xA0 to 0xFF map to themselves; any other code point is found only by searching
    // the table, and one not listed there gets nullopt.
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return uint8_t(cp);
    for (uint8_t i = 0; i < 32; ++i)
        if (cp1252High[i] == cp) return uint8_t(0x80 + i);
    return std::nullopt;
}

void appendUtf8(std::string& out, uint32_t cp) {
    // Example: U+00E9 takes the two-byte form, 0xC0 | 3 = 0xC3 then 0x80 | 0x29 = 0xA9.
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// Answers the offset of the first byte that does not start a well-formed character, or npos when
// there is none, as for empty input.
size_t firstInvalidUtf8(std::string_view bytes) {
    uint32_t cp = 0;
    for (size_t i = 0; i < bytes.size();) {
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        const size_t len = decodeUtf8At(bytes, i, cp);
        if (len == 0) return i;
        i += len;
    }
    return std::string_view::npos;
}

std::string wellFormedUtf8(std::string_view bytes) {
    // Input that is already well-formed is copied as it is; otherwise each byte that starts no
    // valid character is read as cp1252 and re-encoded, so the result decodes throughout.
    if (firstInvalidUtf8(bytes) == std::string_view::npos) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8);
    uint32_t cp = 0;
    for (size_t i = 0; i < bytes.size();) {
        const size_t len = decodeUtf8At(bytes, i, cp);
        if (len == 0) {
            appendUtf8(out, cp1252ToUnicode(static_cast<uint8_t>(bytes[i])));
            ++i;
        } else {
            out.append(bytes.substr(i, len));
            i += len;
        }
    }
    return out;
}

std::string cp1252ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8);
    for (char c : bytes) appendUtf8(out, cp1252ToUnicode(static_cast<uint8_t>(c)));
    return out;
}

std::optional<std::string> utf16ToUtf8(std::string_view bytes, bool bigEndian, size_t* badAt) {
    auto unit = [&](size_t i) -> uint32_t {
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        return bigEndian ? (uint32_t(a) << 8 | b) : (uint32_t(b) << 8 | a);
    };
    auto bad = [&](size_t at) -> std::optional<std::string> {
        if (badAt) *badAt = at;
        return std::nullopt;
    };
    std::string out;
    out.reserve(bytes.size() / 2);
    size_t i = 0;
    for (; i + 1 < bytes.size(); i += 2) {
        uint32_t u = unit(i);
        // A low surrogate with no high one before it fails at its own offset.
        if (u >= 0xDC00 && u <= 0xDFFF) return bad(i);
        if (u >= 0xD800 && u <= 0xDBFF) {
            // A high surrogate needs a full low unit after it; e.g. 0xD83D 0xDE00 gives 0x10000 +
            // (0x3D << 10) + 0x200 = 0x1F600.
            if (i + 3 >= bytes.size()) return bad(i);
            const uint32_t lo = unit(i + 2);
            if (lo < 0xDC00 || lo > 0xDFFF) return bad(i);
            u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
            i += 2;
        }
        appendUtf8(out, u);
    }
    // An odd byte left over after the last full unit fails at its own offset.
    if (i < bytes.size()) return bad(i);
    return out;
}

std::optional<std::string> utf8ToCp1252(std::string_view utf8, std::string* missing) {
    std::string out;
    out.reserve(utf8.size());
    uint32_t cp = 0;
    for (size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        if (b < 0x80) {
            out += char(b);
            ++i;
            continue;
        }
        const size_t len = decodeUtf8At(utf8, i, cp);
        // Bytes that are not well-formed UTF-8 pass through unchanged, as if they were already
        // cp1252.
        if (len == 0) {
            out += char(b);
            ++i;
            continue;
        }
        const auto byte = unicodeToCp1252(cp);
        // A character cp1252 cannot hold stops the whole conversion, and `missing` gets its UTF-8
        // bytes.
        if (!byte) {
            if (missing) *missing = std::string(utf8.substr(i, len));
            return std::nullopt;
        }
        out += char(*byte);
        i += len;
    }
    return out;
}

}  // namespace vorn::remote
