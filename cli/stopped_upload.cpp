/*
 * Keeps one note per adapter: a file holding the wall-clock millisecond at which a stopped upload
 * will have been dropped. rememberStoppedUpload writes it and a later process calls
 * stoppedUploadLeftMs with the same serial to learn how long to wait. Both build the path through
 * stoppedUploadFile, so writer and reader agree on the file.
 */
#include "cli/stopped_upload.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <system_error>

namespace vorn::cli {

namespace fs = std::filesystem;

namespace {

// System time rather than a steady clock, because another process reads the value and must share
// its epoch.
int64_t wallClockMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

fs::path folder() {
    if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run && fs::is_directory(run))
        return fs::path(run) / "vornctl";
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache)
        return fs::path(cache) / "vornctl";
    if (const char* home = std::getenv("HOME"); home && *home)
        return fs::path(home) / ".cache" / "vornctl";
    return fs::temp_directory_path() / "vornctl";
}

// The serial text comes from the adapter: only letters, digits, "-" and "_"
// are taken as they are, anything else as %XX, so no serial can name
// another file or folder.
std::string fileSafe(const std::string& serial) {
    std::string out;
    for (unsigned char c : serial) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '_') {
            out.push_back(char(c));
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    // An empty serial still gets a name, "%", which no other serial produces because each escaped
    // % has two hex digits after it; "A B" gives "A%20B".
    return out.empty() ? "%" : out;
}

}  // namespace

fs::path stoppedUploadFile(const std::string& serial) {
    return folder() / ("stopped-upload-" + fileSafe(serial));
}

void rememberStoppedUpload(const std::string& serial, uint32_t waitMs) {
    std::error_code ec;
    const fs::path file = stoppedUploadFile(serial);
    fs::create_directories(file.parent_path(), ec);
    // Every step takes an error_code, so a folder or file that cannot be made ends quietly.
    fs::permissions(file.parent_path(), fs::perms::owner_all, fs::perm_options::replace, ec);
    std::ofstream out(file, std::ios::trunc);
    out << wallClockMs() + int64_t(waitMs) << "\n";
}

uint32_t stoppedUploadLeftMs(const std::string& serial, uint32_t longestWaitMs) {
    const fs::path file = stoppedUploadFile(serial);
    std::ifstream in(file);
    int64_t droppedAt = 0;
    if (!(in >> droppedAt)) return 0;
    in.close();
    const int64_t left = droppedAt - wallClockMs();
    // For example, a note written at T with waitMs 2000 and read at T+500 gives 1500. A note
    // already due, or further ahead than longestWaitMs, is deleted and counts as none.
    if (left <= 0 || left > int64_t(longestWaitMs)) {
        std::error_code ec;
        fs::remove(file, ec);
        return 0;
    }
    return uint32_t(left);
}

}  // namespace vorn::cli
