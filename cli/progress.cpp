/*
 * Shows transfer progress on stderr. On a terminal, update redraws a bar in place with "\r",
 * throttled by percent and time; otherwise it prints a line at each new tenth. finish draws the
 * bar full or prints the 100% line once. abandon, also run by the destructor, ends an open bar's
 * line so the next message starts on its own line.
 */
#include "cli/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace vorn::cli {

namespace {
uint64_t nowUs() {
    using namespace std::chrono;
    return uint64_t(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

int terminalWidth(std::FILE* out) {
    winsize ws{};
    // Widths under 20 columns, or a stream that is no terminal, fall back to 80 columns.
    if (ioctl(fileno(out), TIOCGWINSZ, &ws) == 0 && ws.ws_col >= 20) return ws.ws_col;
    return 80;
}
}  // namespace

bool stderrIsTerminal() {
    return isatty(STDERR_FILENO) == 1;
}

// A total of zero or less is taken as 1, so update and bar never divide by zero.
Progress::Progress(std::string label, int64_t total, bool terminal, std::FILE* out)
    : m_label(std::move(label)),
      m_total(std::max<int64_t>(total, 1)),
      m_terminal(terminal),
      m_out(out) {}

Progress::~Progress() {
    abandon();
}

std::string Progress::bar(const std::string& label, int64_t done, int64_t total, int width) {
    total = std::max<int64_t>(total, 1);
    done = std::clamp<int64_t>(done, 0, total);
    const int percent = int(done * 100 / total);
    // The figures keep their width, so the bar does not jump as they grow.
    const std::string all = std::to_string(total);
    std::string pct = std::to_string(percent), now = std::to_string(done);
    // Percent is padded to three columns and done to the width of total: 5 of 200 gives "   2%
    // 5/200".
    pct.insert(0, 3 - pct.size(), ' ');
    now.insert(0, all.size() - now.size(), ' ');
    const std::string count = " " + pct + "% " + now + "/" + all;
    // label, " [", the bar, "]", the count; one column is left free so the
    // terminal does not wrap.
    const int cells = std::max(10, width - 1 - int(label.size()) - 3 - int(count.size()));
    const int full = int(done * cells / total);
    return label + " [" + std::string(size_t(full), '#') + std::string(size_t(cells - full), '.') +
           "]" + count;
}

void Progress::draw(int64_t done) {
    std::fprintf(m_out, "\r%s", bar(m_label, done, m_total, terminalWidth(m_out)).c_str());
    std::fflush(m_out);
    m_open = true;
}

void Progress::update(int64_t done) {
    done = std::clamp<int64_t>(done, 0, m_total);
    const int percent = int(done * 100 / m_total);
    if (m_terminal) {
        // Redrawn when the figure changes, but not more than 20 times a second.
        const uint64_t now = nowUs();
        // A new percent redraws unless the last draw was under 50 ms ago; an unchanged percent
        // still redraws once a second.
        if (percent == m_lastPercent && now - m_lastDrawUs < 1'000'000) return;
        if (m_open && now - m_lastDrawUs < 50'000) return;
        m_lastPercent = percent;
        m_lastDrawUs = now;
        draw(done);
        return;
    }
    const int tenth = percent / 10;
    // Tenth 0 is never printed and each tenth only once, so a jump from 20% to 50% prints only the
    // 50% line.
    if (tenth <= m_lastTenth || tenth == 0) return;
    m_lastTenth = tenth;
    std::fprintf(m_out, "%s: %d%% (%lld/%lld)\n", m_label.c_str(), tenth * 10,
                 static_cast<long long>(done), static_cast<long long>(m_total));
    std::fflush(m_out);
}

void Progress::finish() {
    if (m_terminal) {
        draw(m_total);
        std::fputc('\n', m_out);
        m_open = false;
    } else if (m_lastTenth < 10) {
        m_lastTenth = 10;
        std::fprintf(m_out, "%s: 100%% (%lld/%lld)\n", m_label.c_str(),
                     static_cast<long long>(m_total), static_cast<long long>(m_total));
    }
    std::fflush(m_out);
}

void Progress::abandon() {
    if (m_terminal && m_open) {
        std::fputc('\n', m_out);
        std::fflush(m_out);
    }
    m_open = false;
}

}  // namespace vorn::cli
