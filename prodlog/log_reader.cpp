/*
 * Splits a production log into lines, parses each with LineParser, tallies ReadCounts and hands
 * each readable entry to a sink. readLog and readText stream bytes through Splitter, which parses
 * lines in place inside its padded buffer and drops overlong lines as they arrive. readDay instead
 * maps a regular file and walks it backwards, keeps the offsets of the requested day's lines, then
 * parses them again in file order. Each Entry handed on points into a buffer that later lines
 * reuse, so a sink copies what it keeps.
 */
#include "prodlog/log_reader.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace vorn::prodlog {

void ReadCounts::add(const ReadCounts& o) {
    records += o.records;
    starts += o.starts;
    unreadable += o.unreadable;
    tooLong += o.tooLong;
    newer += o.newer;
    tornLast = tornLast || o.tornLast;
    bytes += o.bytes;
}

namespace {

bool blank(const char* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (p[i] != ' ' && p[i] != '\t' && p[i] != '\r') return false;
    return true;
}

std::string cannotRead(const std::string& path, int err) {
    return "cannot read " + path + ": " + std::strerror(err);
}

// A log's bytes in, its lines out: lines are parsed where they lie in the
// buffer (the parser reads a little past a line's end, which the padding
// allows), and a line over the limit is dropped as it comes, never held.
class Splitter {
  public:
    // `block`: bytes read at a time; a text in memory comes in one.
    Splitter(const EntrySink& take, ReadCounts& counts, size_t block = size_t(8) << 20)
        : m_take(take),
          m_counts(counts),
          m_block(block),
          m_buf(block + LineParser::paddingBytes()) {}

    // Room for the next bytes, then how many came.
    char* space(size_t& room) {
        room = m_block - m_have;
        return m_buf.data() + m_have;
    }
    void commit(size_t got) {
        m_counts.bytes += int64_t(got);
        m_have += got;
        size_t from = 0;
        // Each complete line is passed with a capacity reaching the buffer's end. Since from + n ≤
        // m_have ≤ m_block, that capacity is always at least n plus the padding, so LineParser
        // never copies.
        while (const void* nl = std::memchr(m_buf.data() + from, '\n', m_have - from)) {
            const size_t end = size_t(static_cast<const char*>(nl) - m_buf.data());
            if (m_skipping) {
                m_skipping = false;
                tooLong();
            } else {
                line(m_buf.data() + from, end - from, m_buf.size() - from, false);
            }
            from = end + 1;
        }
        // The unfinished tail moves to the front, where the next read appends to it. Once it
        // exceeds maxLineBytes, the rest of that line is dropped up to its newline. This keeps
        // m_have at most maxLineBytes, so readLog's default 8 MiB block leaves room for every
        // read, and a zero-byte read can only mean end of file.
        std::memmove(m_buf.data(), m_buf.data() + from, m_have - from);
        m_have -= from;
        if (m_skipping)
            m_have = 0;
        else if (m_have > maxLineBytes) {
            m_skipping = true;
            m_have = 0;
        }
    }
    void feed(std::string_view bytes) {
        while (!bytes.empty()) {
            size_t room = 0;
            char* to = space(room);
            const size_t n = std::min(room, bytes.size());
            std::memcpy(to, bytes.data(), n);
            bytes.remove_prefix(n);
            commit(n);
        }
    }
    // Bytes left without a newline are the last line. Only a failure to parse them counts as torn;
    // an unfinished overlong line counts as too long.
    void finish() {
        if (m_skipping)
            tooLong();
        else if (m_have > 0)
            line(m_buf.data(), m_have, m_buf.size(), true);
        m_have = 0;
        m_skipping = false;
    }

  private:
    void tooLong() {
        ++m_counts.unreadable;
        ++m_counts.tooLong;
    }
    void line(const char* p, size_t n, size_t capacity, bool last) {
        if (blank(p, n)) return;
        if (n > maxLineBytes) return tooLong();
        if (!m_parser.parse(p, n, capacity, m_entry)) {
            if (last)
                m_counts.tornLast = true;
            else
                ++m_counts.unreadable;
            return;
        }
        ++(m_entry.isStart ? m_counts.starts : m_counts.records);
        if (m_entry.format > knownFormat) ++m_counts.newer;
        m_take(m_entry);
    }

    const EntrySink& m_take;
    ReadCounts& m_counts;
    size_t m_block;
    LineParser m_parser;
    Entry m_entry;
    std::vector<char> m_buf;
    size_t m_have = 0;
    bool m_skipping = false;
};

// open() with O_RDONLY succeeds on a folder, so the folder is caught here to report notALog rather
// than read's error.
bool isFolder(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}

std::string notALog(const std::string& path) {
    return "cannot read " + path + ": it is a folder, not a log";
}

}  // namespace

bool readLog(const std::string& path, const EntrySink& take, ReadCounts& counts, std::string& error,
             const StopAsked& stop) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = cannotRead(path, errno);
        return false;
    }
    std::unique_ptr<int, void (*)(int*)> closer(new int(fd), [](int* f) {
        ::close(*f);
        delete f;
    });
    if (isFolder(fd)) {
        error = notALog(path);
        return false;
    }
    Splitter lines(take, counts);
    for (;;) {
        // Asked before each read, so a stop returns without finish(), and an unfinished last line
        // is not handed on.
        if (stop && stop()) {
            error = "reading " + path + " interrupted";
            return false;
        }
        size_t room = 0;
        char* to = lines.space(room);
        const ssize_t got = ::read(fd, to, room);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error = cannotRead(path, errno);
            return false;
        }
        if (got == 0) break;
        lines.commit(size_t(got));
    }
    lines.finish();
    return true;
}

void readText(std::string_view text, const EntrySink& take, ReadCounts& counts) {
    Splitter lines(take, counts, text.size() + 1);
    lines.feed(text);
    lines.finish();
}

bool readDay(const std::string& path, std::string_view day, const EntrySink& take,
             ReadCounts& counts, std::string& error, int slack) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = cannotRead(path, errno);
        return false;
    }
    struct stat st {};
    // A failed fstat leaves st zeroed, so it is not taken for a folder. mmap cannot map zero
    // bytes, so an empty log is also read through readLog.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) {
        const bool folder = S_ISDIR(st.st_mode);
        ::close(fd);
        if (folder) {
            error = notALog(path);
            return false;
        }
        // No file to map (a pipe, an empty log): read it all, keep the day.
        ReadCounts all;
        // Every line passes through Splitter here, so all's counts cover every day's lines, not
        // only the day's.
        const bool ok = readLog(
            path,
            [&](const Entry& e) {
                if (e.day() == day) take(e);
            },
            all, error);
        counts.add(all);
        return ok;
    }
    const size_t size = size_t(st.st_size);
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    const int mapErr = errno;
    ::close(fd);
    if (map == MAP_FAILED) {
        error = cannotRead(path, mapErr);
        return false;
    }
    std::unique_ptr<void, std::function<void(void*)>> unmap(map,
                                                            [size](void* m) { ::munmap(m, size); });
    const char* base = static_cast<const char*>(map);

    LineParser parser;
    Entry e;
    // The day's lines, newest first, as offsets into the file.
    std::vector<std::pair<size_t, size_t>> kept;
    // Unreadable lines met going backwards are held until the readable line before them in the
    // file is found. They are added if that line is the day's and dropped if it is another day's.
    int64_t pendingUnreadable = 0, pendingTooLong = 0;
    int olderInARow = 0;
    size_t end = size;
    bool last = base[size - 1] != '\n';
    if (!last) --end;
    size_t lowest = size;
    for (;;) {
        // For "A\nB\n" (size 4): end is 3 and memrchr finds the newline at 1, so B is start 2, n
        // 1. Then end is 1 and no newline lies before it, so A is start 0, n 1, and the scan ends.
        const void* nl = end ? ::memrchr(base, '\n', end) : nullptr;
        const size_t start = nl ? size_t(static_cast<const char*>(nl) - base) + 1 : 0;
        const size_t n = end - start;
        lowest = start;
        if (n > maxLineBytes) {
            ++pendingUnreadable;
            ++pendingTooLong;
        } else if (!blank(base + start, n)) {
            // The string_view overload copies the line with padding, since the mapping may end
            // right after it. Each parse reuses that copy, so only offsets are kept.
            if (!parser.parse(std::string_view(base + start, n), e)) {
                if (last)
                    counts.tornLast = true;
                else
                    ++pendingUnreadable;
            } else if (e.day() == day) {
                kept.emplace_back(start, n);
                counts.unreadable += pendingUnreadable;
                counts.tooLong += pendingTooLong;
                pendingUnreadable = pendingTooLong = 0;
                olderInARow = 0;
            } else {
                // Lines after another day's entry belong to that day.
                pendingUnreadable = pendingTooLong = 0;
                // Days compare as text, which puts zero-padded year-month-day dates in order.
                // Later days' entries neither count nor reset the run. With slack 64, the scan
                // ends at the 64th earlier-day entry met with none of the day between.
                if (e.day() < day && ++olderInARow >= slack) break;
            }
        }
        last = false;
        if (!nl) {
            // The log's first line reached: what lies after it is the day's.
            counts.unreadable += pendingUnreadable;
            counts.tooLong += pendingTooLong;
            break;
        }
        end = start - 1;
    }
    counts.bytes += int64_t(size - lowest);
    // kept is newest first, so walking it in reverse hands entries on in file order. Each line is
    // parsed again because e's texts point into the parser's copy of the last line parsed.
    for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
        if (!parser.parse(std::string_view(base + it->first, it->second), e)) continue;
        ++(e.isStart ? counts.starts : counts.records);
        if (e.format > knownFormat) ++counts.newer;
        take(e);
    }
    return true;
}

}  // namespace vorn::prodlog
