/*
 * Wraps a file that records, under one mutex, each byte the link moves. WireTrace passes every
 * call to its private State, which holds the file and one pending stretch of bytes in a single
 * direction. add grows the stretch and writes it as one timestamped line when the direction
 * changes, a line end is passed, 64 bytes pile up or the gap limit runs out. The program-wide
 * trace is a function-local static, and the free functions at the end reach it.
 */
#include "link/wire_trace.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include "link/host.h"

#ifdef __linux__
#include <unistd.h>
#endif

namespace vorn {

namespace {
constexpr size_t stretchBytes = 64;
constexpr uint64_t stretchGapUs = 10'000;
}  // namespace

class WireTrace::State {
  public:
    ~State() { close(); }

    std::string open(const std::string& path) {
        std::lock_guard lock(m_mutex);
        // A file already open gets its held-back stretch and is closed before the new one opens,
        // so no bytes are written to the wrong file.
        closeLocked();
        std::FILE* f = std::fopen(path.c_str(), "ab");
        if (!f) return "cannot write the wire trace " + path + ": " + std::strerror(errno);
        m_file = f;
        // The zero of the seconds column: writeLine subtracts it from each stamp.
        m_startUs = host().nowUs();
        std::time_t now = std::time(nullptr);
        char when[64] = "";
        std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S %z", std::localtime(&now));
        std::fprintf(m_file,
                     "# wire trace of %s (pid %ld) opened %s; seconds since then, TX to the board, "
                     "RX from it\n",
                     programName(), long(getpid()), when);
        std::fflush(m_file);
        // Set only once the file and its header are in place.
        m_on.store(true);
        return {};
    }

    void close() {
        std::lock_guard lock(m_mutex);
        closeLocked();
    }

    // Relaxed, without the lock: a quick hint for callers; add still checks m_file under the lock.
    bool on() const { return m_on.load(std::memory_order_relaxed); }

    void add(WireDirection d, const unsigned char* p, size_t n, bool ok) {
        std::lock_guard lock(m_mutex);
        if (!m_file) return;
        const uint64_t now = host().nowUs();
        // Refused bytes never join a stretch. The held-back stretch is written first so lines stay
        // in time order, then the refused bytes get their own line stamped now.
        if (!ok) {
            flushLocked();
            writeLine(now, d == WireDirection::ToBoard ? "TX!" : "RX!",
                      std::string_view(reinterpret_cast<const char*>(p), n));
            return;
        }
        for (size_t i = 0; i < n; ++i) {
            const unsigned char c = p[i];
            if (!m_pending.empty()) {
                const unsigned char last = m_pending.back();
                // An LF ends a line at once, but a CR ends one only when the next byte is not LF,
                // so CR LF stays on one line.
                const bool lineEnded = last == '\n' || (last == '\r' && c != '\n');
                // A CR's LF belongs to its line however late the reader got
                // to it: a busy machine must not cut a line end in two.
                const bool endsLine = last == '\r' && c == '\n' && d == m_direction;
                // The gap is measured from the previous byte. For example, bytes at 0 and 12000 µs
                // start a new line, unless they are a CR and its LF in the same direction.
                if (d != m_direction || lineEnded || m_pending.size() >= stretchBytes ||
                    (now - m_lastUs > stretchGapUs && !endsLine))
                    flushLocked();
            }
            // A new stretch takes its direction and its line stamp from its first byte.
            if (m_pending.empty()) {
                m_direction = d;
                m_firstUs = now;
            }
            m_pending.push_back(char(c));
            m_lastUs = now;
        }
        // A line end needs no look-ahead when it cannot be followed by LF.
        if (!m_pending.empty() && m_pending.back() == '\n') flushLocked();
    }

  private:
    static const char* programName() {
#ifdef __GLIBC__
        return program_invocation_short_name;
#else
        return "vorn";
#endif
    }

    void writeLine(uint64_t atUs, const char* mark, std::string_view bytes) {
        // A stamp before the opening counts as 0. For example, 2137 µs prints as "   0.002137".
        const uint64_t us = atUs >= m_startUs ? atUs - m_startUs : 0;
        std::fprintf(m_file, "%4llu.%06llu %s %s\n", static_cast<unsigned long long>(us / 1000000),
                     static_cast<unsigned long long>(us % 1000000), mark,
                     visibleBytes(bytes).c_str());
        std::fflush(m_file);
    }

    void flushLocked() {
        if (m_pending.empty()) return;
        writeLine(m_firstUs, m_direction == WireDirection::ToBoard ? "TX" : "RX", m_pending);
        m_pending.clear();
    }

    void closeLocked() {
        // Cleared even when no file is open, so on() is false after any close.
        m_on.store(false);
        if (!m_file) return;
        flushLocked();
        std::fclose(m_file);
        m_file = nullptr;
    }

    std::mutex m_mutex;
    std::atomic<bool> m_on{false};
    std::FILE* m_file = nullptr;
    uint64_t m_startUs = 0;
    std::string m_pending;
    WireDirection m_direction = WireDirection::ToBoard;
    uint64_t m_firstUs = 0;
    // Time of the last byte added: the start of the gap test.
    uint64_t m_lastUs = 0;
};

WireTrace::WireTrace() : m_state(std::make_unique<State>()) {}
WireTrace::~WireTrace() = default;

std::string WireTrace::open(const std::string& path) {
    return m_state->open(path);
}

void WireTrace::close() {
    m_state->close();
}

bool WireTrace::on() const {
    return m_state->on();
}

void WireTrace::add(WireDirection direction, const void* data, size_t count, bool ok) {
    m_state->add(direction, static_cast<const unsigned char*>(data), count, ok);
}

WireTrace& programWireTrace() {
    // Closed at exit, so the last stretch reaches the file.
    static WireTrace trace;
    return trace;
}

std::string openWireTrace(const std::string& path) {
    return programWireTrace().open(path);
}

void closeWireTrace() {
    programWireTrace().close();
}

bool wireTraceOn() {
    return programWireTrace().on();
}

void traceWire(WireDirection direction, const void* data, size_t count, bool ok) {
    programWireTrace().add(direction, data, count, ok);
}

// For example, "253?\r" becomes "253?\\r" and byte 0xB5 becomes "\\xB5". The reserve is only a
// lower bound, since escapes grow the text.
std::string visibleBytes(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (unsigned char c : bytes) {
        switch (c) {
            case '\r':
                out += "\\r";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\\':
                out += "\\\\";
                break;
            default:
                if (c < 32 || c >= 127) {
                    char hex[8];
                    std::snprintf(hex, sizeof hex, "\\x%02X", c);
                    out += hex;
                } else {
                    out += char(c);
                }
        }
    }
    return out;
}

}  // namespace vorn
