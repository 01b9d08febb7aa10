#pragma once
// Progress of a long transfer on stderr: a bar redrawn in place when stderr
// is a terminal, plain lines at every tenth otherwise (a log or a station's
// controller reads whole lines).

#include <cstdint>
#include <cstdio>
#include <string>

namespace vorn::cli {

class Progress {
  public:
    // `total` steps; `terminal`: draw the bar (else plain lines).
    Progress(std::string label, int64_t total, bool terminal, std::FILE* out = stderr);
    ~Progress();
    // `done` steps of `total` are done.
    void update(int64_t done);
    // Everything is done: the bar is drawn full and ends its line.
    void finish();
    // Ends the bar's line where it stands (before an error message).
    void abandon();

    // The bar as drawn for `done` of `total` in `width` columns (for tests).
    static std::string bar(const std::string& label, int64_t done, int64_t total, int width);

  private:
    void draw(int64_t done);

    std::string m_label;
    int64_t m_total;
    bool m_terminal;
    std::FILE* m_out;
    int m_lastTenth = -1;
    int m_lastPercent = -1;
    uint64_t m_lastDrawUs = 0;
    bool m_open = false;
};

// True when stderr is a terminal.
bool stderrIsTerminal();

}  // namespace vorn::cli
