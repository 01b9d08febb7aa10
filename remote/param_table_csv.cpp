#include "remote/param_table_csv.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>

#include "remote/text_encoding.h"

#if defined(__unix__) || defined(__APPLE__)
#include <unistd.h>
#endif

namespace vorn::remote {

namespace fs = std::filesystem;

namespace {

bool isBlank(unsigned char u) { return u >= 1 && u <= 32; }

// A file far beyond any parameter table is refused before it is read whole.
constexpr uintmax_t maxFileBytes = 256u * 1024u * 1024u;

std::string quoted(const std::string& fileName) { return "\"" + fileName + "\""; }

std::string systemError(int err) { return std::generic_category().message(err); }

}  // namespace

// ---- one row line ------------------------------------------------------------

namespace {

bool isLineEnd(char c) {
    return c == '\r' || c == '\n';
}

// The quote that closes a quoted field whose line ended inside it: the first
// single quote at or after `from`, when a field may end right after it (a
// comma, a character from 1 to 32, the end of the text). npos when the first
// single quote cannot end a field, or there is none: then the field was
// never closed, and runs to the end of its own line as it always did.
size_t closingQuoteBeyond(std::string_view text, size_t from) {
    for (size_t q = text.find('"', from); q != std::string_view::npos; q = text.find('"', q)) {
        if (q + 1 < text.size() && text[q + 1] == '"') {
            q += 2;
            continue;
        }
        if (q + 1 == text.size() || text[q + 1] == ',' ||
            isBlank(static_cast<unsigned char>(text[q + 1])))
            return q;
        return std::string_view::npos;
    }
    return std::string_view::npos;
}

// Appends text[from, to) with each doubled quote as one.
void appendUnquoted(std::string& field, std::string_view text, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) {
        field += text[i];
        if (text[i] == '"' && i + 1 < to && text[i + 1] == '"') ++i;
    }
}

// One row of a table file from `p` on, field by field, handing each to
// `sink(index, text)`; the text is built in one reused buffer, so loading a
// large table does not allocate per field. A quoted field whose closing quote
// lies on a later line (spreadsheets write line breaks inside cells so) is
// read whole with its line breaks. Answers the position after the row's line ending; `joinedAt`
// gets the offset of the first such field (npos when none).
template <class Sink>
size_t forEachFieldOfRow(std::string_view text, size_t p, std::string& field, Sink&& sink,
                         size_t& joinedAt) {
    const size_t n = text.size();
    auto at = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    auto lineEnd = [&](size_t from) {
        while (from < n && !isLineEnd(text[from])) ++from;
        return from;
    };
    size_t eol = lineEnd(p);
    size_t k = 0;
    while (p < eol && isBlank(at(p))) ++p;
    while (p < eol) {
        field.clear();
        if (text[p] == '"') {
            const size_t opening = p;
            ++p;
            while (p < eol) {
                const size_t q = text.find('"', p);
                if (q == std::string_view::npos || q >= eol) {
                    const size_t close = closingQuoteBeyond(text, eol);
                    if (close == std::string_view::npos) {  // unclosed: the rest of the line
                        field.append(text.substr(p, eol - p));
                        p = eol;
                        break;
                    }
                    if (joinedAt == std::string_view::npos) joinedAt = opening;
                    appendUnquoted(field, text, p, close);
                    p = close + 1;
                    eol = lineEnd(p);
                    break;
                }
                field.append(text.substr(p, q - p));
                if (q + 1 < eol && text[q + 1] == '"') {
                    field += '"';
                    p = q + 2;
                    continue;
                }
                p = q + 1;  // past the closing quote
                break;
            }
        } else {
            const size_t start = p;
            while (p < eol && !isBlank(at(p)) && text[p] != ',') ++p;
            field.assign(text.substr(start, p - start));
        }
        sink(k++, field);
        while (p < eol && isBlank(at(p))) ++p;
        if (p < eol && text[p] == ',') {
            if (p + 1 == eol) {
                field.clear();
                sink(k++, field);
            }
            ++p;
            while (p < eol && isBlank(at(p))) ++p;
        }
    }
    p = eol;
    if (p < n && text[p] == '\r') ++p;
    if (p < n && text[p] == '\n') ++p;
    return p;
}

void placeField(ParamTable& table, int32_t row, size_t k, const std::string& field) {
    if (k >= size_t(table.colCount())) return;
    table.setCell(int32_t(k), row, field.empty() ? std::string(1, ' ') : field);
}

}  // namespace

std::vector<std::string> splitRowLine(std::string_view line) {
    std::vector<std::string> fields;
    std::string buffer;
    size_t joinedAt = 0;
    forEachFieldOfRow(line, 0, buffer, [&](size_t, const std::string& f) { fields.push_back(f); },
                      joinedAt);
    return fields;
}

namespace {

bool needsQuotes(const std::string& cell) {
    for (char ch : cell) {
        const auto u = static_cast<unsigned char>(ch);
        if (ch == '"' || ch == ',' || isBlank(u)) return true;
    }
    return false;
}

void appendCell(std::string& out, const std::string& cell) {
    if (!needsQuotes(cell)) {
        out += cell;
        return;
    }
    out += '"';
    for (char ch : cell) {
        if (ch == '"') out += '"';
        // A line break stays inside the quotes, where the reader takes it as
        // part of the cell (as spreadsheets write and read it).
        out += ch;
    }
    out += '"';
}

}  // namespace

std::string joinRowLine(const std::vector<std::string>& cells) {
    if (cells.size() == 1 && cells[0].empty()) return "\"\"";
    std::string out;
    for (size_t i = 0; i < cells.size(); ++i) {
        if (i) out += ',';
        appendCell(out, cells[i]);
    }
    return out;
}

void appendRowLine(std::string& out, const ParamTable& table, int32_t row) {
    const int32_t cols = table.colCount();
    if (cols == 1 && table.cell(0, row).empty()) {
        out += "\"\"";
        return;
    }
    for (int32_t c = 0; c < cols; ++c) {
        if (c) out += ',';
        appendCell(out, table.cell(c, row));
    }
}

void placeFields(ParamTable& table, int32_t row, const std::vector<std::string>& fields) {
    table.clearRow(row);
    for (size_t k = 0; k < fields.size(); ++k) placeField(table, row, k, fields[k]);
}

// ---- decoding ----------------------------------------------------------------

namespace {

// "line N" of the decoded text at byte `offset` of the file's text part.
int lineAt(std::string_view text, size_t offset) {
    int line = 1;
    for (size_t i = 0; i < offset && i < text.size(); ++i)
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n')))
            ++line;
    return line;
}

std::string hexByte(unsigned char b) {
    static const char digits[] = "0123456789ABCDEF";
    return std::string("0x") + digits[b >> 4] + digits[b & 15];
}

}  // namespace

DecodedTableText decodeTableText(std::string_view bytes, const std::string& fileName) {
    DecodedTableText d;
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        const std::string_view body = bytes.substr(3);
        const size_t bad = firstInvalidUtf8(body);
        if (bad != std::string_view::npos)
            throw TableFileError(quoted(fileName) + ", line " + std::to_string(lineAt(body, bad)) +
                                 ": the file is marked as UTF-8, but its byte " +
                                 hexByte(static_cast<unsigned char>(body[bad])) +
                                 " is not UTF-8; nothing was loaded. Save the file again as "
                                 "UTF-8, or as Windows-1252 without the mark.");
        d.text.assign(body);
        d.encoding = TableEncoding::Utf8WithMark;
        return d;
    }
    if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
        const bool bigEndian = bytes[0] == '\xFE';
        size_t bad = 0;
        auto text = utf16ToUtf8(bytes.substr(2), bigEndian, &bad);
        if (!text)
            throw TableFileError(quoted(fileName) + ": the file is marked as UTF-16, but its bytes " +
                                 "from offset " + std::to_string(bad + 2) +
                                 " are not UTF-16; nothing was loaded. Save the file again.");
        d.text = std::move(*text);
        d.encoding = bigEndian ? TableEncoding::Utf16BE : TableEncoding::Utf16LE;
        return d;
    }
    bool high = false;
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80) {
            high = true;
            break;
        }
    if (!high) {
        d.text.assign(bytes);
        d.encoding = TableEncoding::Ascii;
    } else if (firstInvalidUtf8(bytes) == std::string_view::npos) {
        // What Linux editors write: UTF-8 without a mark. A Windows-1252 text
        // that is also well-formed UTF-8 takes odd pairs such as "Ã¤" and is
        // not met in practice.
        d.text.assign(bytes);
        d.encoding = TableEncoding::Utf8;
    } else {
        d.text = cp1252ToUtf8(bytes);
        d.encoding = TableEncoding::Windows1252;
    }
    return d;
}

std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t p = 0;
    const size_t n = text.size();
    while (p < n) {
        const size_t start = p;
        while (p < n && text[p] != '\r' && text[p] != '\n') ++p;
        lines.push_back(text.substr(start, p - start));
        if (p < n && text[p] == '\r') ++p;
        if (p < n && text[p] == '\n') ++p;
    }
    return lines;
}

// ---- the whole file ----------------------------------------------------------

namespace {

int32_t countFromLine(const std::vector<std::string_view>& lines, size_t index,
                      const char* what, const std::string& fileName) {
    const int lineNo = int(index) + 1;
    if (index >= lines.size())
        throw TableFileError(quoted(fileName) + ": line " + std::to_string(lineNo) +
                             " with the " + what + " is missing; this is not a parameter table file.");
    const std::string_view text = lines[index];
    const auto v = parseDecimal(text);
    if (!v) {
        std::string shown(text.substr(0, 40));
        if (text.size() > 40) shown += "...";
        throw TableFileError(quoted(fileName) + ", line " + std::to_string(lineNo) + ": \"" + shown +
                             "\" is not a valid " + what + " (a decimal integer is needed).");
    }
    if (*v < 1)
        throw TableFileError(quoted(fileName) + ", line " + std::to_string(lineNo) + ": the " +
                             what + " " + std::to_string(*v) + " is not allowed; it must be at least 1.");
    return *v;
}

}  // namespace

ParamTable parseTable(std::string_view bytes, const std::string& fileName) {
    const std::string text = decodeTableText(bytes, fileName).text;
    const std::vector<std::string_view> lines = splitLines(text);

    const int32_t rows = countFromLine(lines, 0, "row count", fileName);
    const int32_t cols = countFromLine(lines, 1, "column count", fileName);
    if (rows > maxRowCount)
        throw TableFileError(quoted(fileName) + ", line 1: the row count " + std::to_string(rows) +
                             " is too large; a parameter table may have at most " +
                             std::to_string(maxRowCount) + " rows.");
    if (cols > maxColCount)
        throw TableFileError(quoted(fileName) + ", line 2: the column count " +
                             std::to_string(cols) + " is too large; a parameter table may have at most " +
                             std::to_string(maxColCount) + " columns.");
    if (int64_t(rows) * cols > maxCellCount)
        throw TableFileError(quoted(fileName) + ": " + std::to_string(rows) + " rows of " +
                             std::to_string(cols) + " columns are too many cells; a parameter table may have at most " +
                             std::to_string(maxCellCount) + " cells.");
    const size_t present = lines.size() - 2;
    if (present < size_t(rows))
        throw TableFileError(quoted(fileName) + ": the file announces " + std::to_string(rows) +
                             " rows but ends after " + std::to_string(present) + " of them (line " +
                             std::to_string(present + 3) + " is missing).");

    // The rows start after line 2 and its ending.
    const std::string_view all(text);
    size_t p = size_t(lines[1].data() + lines[1].size() - all.data());
    if (p < all.size() && all[p] == '\r') ++p;
    if (p < all.size() && all[p] == '\n') ++p;
    ParamTable table(rows, cols);
    std::string field;
    size_t joinedAt = std::string_view::npos;
    int32_t r = 0;
    for (; r < rows && p < all.size(); ++r)
        p = forEachFieldOfRow(
            all, p, field, [&](size_t k, const std::string& f) { placeField(table, r, k, f); },
            joinedAt);
    // Enough lines, but a field read over its line break took some: which
    // quote was meant to close it cannot be told, and a guess would move
    // rows. Nothing is loaded.
    if (r < rows)
        throw TableFileError(quoted(fileName) + ", line " + std::to_string(lineAt(all, joinedAt)) +
                             ": a quoted field runs over the end of the line, and the file then "
                             "holds only " +
                             std::to_string(r) + " of the " + std::to_string(rows) +
                             " rows it announces; nothing was loaded. Close the quote on that line "
                             "or correct the row count on line 1.");
    return table;
}

std::string formatTableText(const ParamTable& table) {
    std::string out;
    out += std::to_string(table.rowCount());
    out += "\r\n";
    out += std::to_string(table.colCount());
    out += "\r\n";
    for (int32_t r = 0; r < table.rowCount(); ++r) {
        appendRowLine(out, table, r);
        out += "\r\n";
    }
    return out;
}

EncodedTable encodeTable(const ParamTable& table) {
    EncodedTable e;
    // A cell that is not UTF-8 (set by a caller, never read from a file) is
    // taken as the Windows-1252 bytes it would be in a file.
    std::string text = wellFormedUtf8(formatTableText(table));
    // Windows-1252 when every character fits and the bytes read back as
    // Windows-1252: bytes that also form UTF-8 would be read as UTF-8.
    if (auto narrow = utf8ToCp1252(text, &e.unfit);
        narrow && (*narrow == text || firstInvalidUtf8(*narrow) != std::string_view::npos)) {
        e.bytes = std::move(*narrow);
        e.encoding = TableEncoding::Windows1252;
        return e;
    }
    e.bytes = "\xEF\xBB\xBF" + text;
    e.encoding = TableEncoding::Utf8WithMark;
    return e;
}

std::string formatTable(const ParamTable& table) { return encodeTable(table).bytes; }

std::string encodingNote(const EncodedTable& e) {
    if (e.encoding != TableEncoding::Utf8WithMark) return {};
    if (!e.unfit.empty())
        return "### The table holds \"" + e.unfit +
               "\", which Windows-1252 cannot hold: saved as UTF-8 with byte-order mark.";
    return "### The table's text would read back changed from a Windows-1252 file: saved as "
           "UTF-8 with byte-order mark.";
}

ParamTable loadTableFile(const std::string& fileName) {
    std::error_code ec;
    if (fs::is_directory(fileName, ec))
        throw TableFileError("Cannot open " + quoted(fileName) + ": it is a folder, not a file.");
    std::FILE* f = std::fopen(fileName.c_str(), "rb");
    if (!f) throw TableFileError("Cannot open " + quoted(fileName) + ": " + systemError(errno) + ".");
    std::string bytes;
    char buf[1 << 16];
    bool tooLarge = false;
    for (;;) {
        const size_t got = std::fread(buf, 1, sizeof buf, f);
        bytes.append(buf, got);
        if (bytes.size() > maxFileBytes) {
            tooLarge = true;
            break;
        }
        if (got < sizeof buf) break;
    }
    const bool readFailed = std::ferror(f) != 0;
    const int err = errno;
    std::fclose(f);
    if (tooLarge)
        throw TableFileError("Cannot load " + quoted(fileName) +
                             ": the file is larger than 256 MiB; this is not a parameter table file.");
    if (readFailed) throw TableFileError("Cannot read " + quoted(fileName) + ": " + systemError(err) + ".");
    return parseTable(bytes, fileName);
}

namespace {

// Writes all bytes to a file that must not exist yet; answers 0 or an errno.
int writeNewFile(const fs::path& path, const std::string& bytes) {
    std::FILE* f = std::fopen(path.string().c_str(), "wbx");
    if (!f) return errno ? errno : EIO;
    int err = 0;
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) err = errno ? errno : EIO;
    if (!err && std::fflush(f) != 0) err = errno ? errno : EIO;
#if defined(__unix__) || defined(__APPLE__)
    if (!err && ::fsync(fileno(f)) != 0) err = errno ? errno : EIO;
#endif
    if (std::fclose(f) != 0 && !err) err = errno ? errno : EIO;
    return err;
}

}  // namespace

namespace {

struct SaveTarget {
    fs::path path;  // the file to replace: a link's target, not the link
    fs::path folder;
    bool exists = false;
    fs::perms perms = fs::perms::unknown;
};

SaveTarget checkSaveTarget(const std::string& fileName) {
    auto fail = [&](const std::string& why) {
        throw TableFileError("Cannot save " + quoted(fileName) + ": " + why);
    };
    std::error_code ec;
    SaveTarget t;
    t.path = fs::path(fileName);
    if (fs::is_symlink(t.path, ec)) {
        fs::path real = fs::weakly_canonical(t.path, ec);
        if (!ec) t.path = real;
    }
    const fs::file_status st = fs::status(t.path, ec);
    t.exists = fs::exists(st);
    t.perms = st.permissions();
    if (t.exists && fs::is_directory(st)) fail("it is a folder, not a file.");
    if (t.exists) {
        // The file is replaced by renaming, which would also work on a
        // read-only file; honour the file's own protection instead.
        std::FILE* probe = std::fopen(t.path.string().c_str(), "r+b");
        if (!probe) fail(systemError(errno) + ".");
        std::fclose(probe);
    }
    t.folder = t.path.parent_path();
    if (t.folder.empty()) t.folder = ".";
    if (!fs::is_directory(t.folder, ec))
        fail("the folder " + quoted(t.folder.string()) + " does not exist.");
#if defined(__unix__) || defined(__APPLE__)
    // The new file is made beside the old one.
    if (::access(t.folder.string().c_str(), W_OK | X_OK) != 0)
        fail("the folder " + quoted(t.folder.string()) + " cannot be written to (" +
             systemError(errno) + ").");
#endif
    return t;
}

}  // namespace

void checkTableWritable(const std::string& fileName) { checkSaveTarget(fileName); }

EncodedTable saveTableFile(const ParamTable& table, const std::string& fileName) {
    auto fail = [&](const std::string& why) {
        throw TableFileError("Cannot save " + quoted(fileName) + ": " + why);
    };
    std::error_code ec;
    const SaveTarget t = checkSaveTarget(fileName);
    const fs::path& target = t.path;
    const fs::path& folder = t.folder;
    const bool exists = t.exists;

    EncodedTable encoded = encodeTable(table);
    const std::string& bytes = encoded.bytes;
    std::random_device rd;
    fs::path temp;
    int err = EEXIST;
    for (int attempt = 0; attempt < 16 && err == EEXIST; ++attempt) {
        temp = folder / ("." + target.filename().string() + "." + std::to_string(rd() % 1000000u) + ".tmp");
        err = writeNewFile(temp, bytes);
        if (err && err != EEXIST) fs::remove(temp, ec);
    }
    if (err) fail(systemError(err) + " (while writing the new file beside it; the old file is unchanged).");
    if (exists) fs::permissions(temp, t.perms, ec);  // keep the old file's rights
    fs::rename(temp, target, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        fail(ec.message() + " (the old file is unchanged).");
    }
    return encoded;
}

}  // namespace vorn::remote
