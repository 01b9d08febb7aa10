/*
 * Builds JSON string literals for the run record and the adapter list. quote escapes text that is
 * already UTF-8, and latin1ToUtf8 widens each Latin-1 byte. validUtf8 decides whether a path is
 * quoted as it stands or read as Latin-1 first, so the output is valid UTF-8 either way.
 */
#include "json_text.h"

#include <cstdint>
#include <cstdio>

namespace vorn::cli {

namespace {

// Escapes an already valid UTF-8 text.
std::string quote(std::string_view utf8) {
    std::string out = "\"";
    for (unsigned char c : utf8) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    char u[8];
                    std::snprintf(u, sizeof u, "\\u%04x", c);
                    out += u;
                } else {
                    out += char(c);
                }
        }
    }
    out += '"';
    return out;
}

}  // namespace

std::string latin1ToUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (c < 0x80) {
            out += char(c);
        } else {
            // A Latin-1 byte is its own code point, below 0x100, so two bytes suffice: 0xE9 gives
            // 0xC3 0xA9.
            out += char(0xc0 | (c >> 6));
            out += char(0x80 | (c & 0x3f));
        }
    }
    return out;
}

bool validUtf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = text[i];
        int more = 0;
        uint32_t cp = c;
        // Lead bytes 0x80 to 0xC1 and 0xF5 up fall to the last branch and are refused.
        if (c >= 0xf0 && c <= 0xf4) {
            more = 3;
            cp = c & 0x07;
        } else if (c >= 0xe0 && c < 0xf0) {
            more = 2;
            cp = c & 0x0f;
        } else if (c >= 0xc2 && c < 0xe0) {
            more = 1;
            cp = c & 0x1f;
        } else if (c >= 0x80) {
            return false;
        }
        // The whole sequence must lie inside the text: a three-byte lead two bytes before the end
        // fails here.
        if (more > 0 && i + size_t(more) >= text.size()) return false;
        for (int k = 1; k <= more; ++k) {
            const unsigned char d = text[i + size_t(k)];
            if ((d & 0xc0) != 0x80) return false;
            cp = cp << 6 | (d & 0x3f);
        }
        // Refuses overlong three- and four-byte forms, UTF-16 surrogates and code points above
        // 0x10FFFF; two-byte overlongs are already excluded by the 0xC2 lower bound.
        if ((more == 2 && (cp < 0x800 || (cp >= 0xd800 && cp <= 0xdfff))) ||
            (more == 3 && (cp < 0x10000 || cp > 0x10ffff)))
            return false;
        i += size_t(more) + 1;
    }
    return true;
}

std::string jsonLatin1(std::string_view text) {
    return quote(latin1ToUtf8(text));
}

std::string jsonPath(std::string_view path) {
    return validUtf8(path) ? quote(path) : quote(latin1ToUtf8(path));
}

}  // namespace vorn::cli
