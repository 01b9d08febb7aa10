#pragma once
// Files for the tests: a folder of their own, whole files read and written.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace vorn::clitest {

inline std::string readFile(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f << bytes;
}

inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream s(text);
    for (std::string l; std::getline(s, l);) out.push_back(l);
    return out;
}

// A folder of its own for each test, removed afterwards.
class TempFolder {
  public:
    TempFolder() {
        char tmpl[] = "/tmp/vornctl_test_XXXXXX";
        m_path = mkdtemp(tmpl);
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }
    std::string str() const { return m_path.string(); }

  private:
    std::filesystem::path m_path;
};

// True when a wire trace shows a byte sent to the board.
inline bool traceSentAnything(const std::filesystem::path& trace) {
    for (const std::string& l : lines(readFile(trace)))
        if (!l.empty() && l[0] != '#' && l.find(" TX") != std::string::npos) return true;
    return false;
}

}  // namespace vorn::clitest
