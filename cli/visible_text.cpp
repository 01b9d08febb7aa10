/*
 * Escapes a reply byte by byte so it prints on one line. Bytes from 127 up are escaped too, so
 * UTF-8 shows as \xHH pairs.
 */
#include "visible_text.h"

#include <cstdio>

namespace vorn::cli {

std::string visibleText(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        switch (c) {
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            // Doubled so that a reply's own "\x41" stays apart from an escaped byte.
            case '\\': out += "\\\\"; break;
            default:
                if (c < 32 || c >= 127) {
                    char hex[8];
                    snprintf(hex, sizeof hex, "\\x%02X", c);
                    out += hex;
                } else {
                    out += char(c);
                }
        }
    }
    return out;
}

}  // namespace vorn::cli
