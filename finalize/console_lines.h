#pragma once
// How the finalizer's console cuts what the board prints into lines: a
// carriage return ends a line, other control bytes are dropped, and a line
// beginning with "#" closes the board's answer. Apart from the reader's
// waits, so that any byte stream can be put through it.

#include <cstdint>
#include <optional>
#include <string>

namespace vorn::finalize {

class BoardLineCutter {
public:
    // Takes one byte; answers the line it completed, if any.
    std::optional<std::string> take(uint8_t byte) {
        if (byte == 13) {
            std::string line;
            line.swap(m_line);
            return line;
        }
        if (byte >= 32) m_line.push_back(char(byte));
        return std::nullopt;
    }
    // What came since the last carriage return.
    const std::string& partial() const { return m_line; }
    // The board's answer ends with this line.
    static bool closes(const std::string& line) { return !line.empty() && line[0] == '#'; }

private:
    std::string m_line;
};

}  // namespace vorn::finalize
