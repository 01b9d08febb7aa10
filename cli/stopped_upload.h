#pragma once
// An upload stopped by Ctrl-C leaves the board taking every byte it gets as
// part of the core until its upload time-out drops it. The next vornctl run
// is another process, so the moment the board will have dropped it is
// written down per adapter: a one-line file named after the adapter's serial
// text in the user's runtime folder ($XDG_RUNTIME_DIR/vornctl: private to the
// user, in memory, gone at log-out; a note that matters for about a second
// belongs there), else in the user's cache folder ($XDG_CACHE_HOME/vornctl or
// ~/.cache/vornctl) when no login session gives a runtime folder. It holds
// the wall-clock time in milliseconds since 1970, which every process reads
// alike; a time further ahead than the longest wait is taken as a clock that
// was set back and ignored.

#include <cstdint>
#include <filesystem>
#include <string>

namespace vorn::cli {

// The file that remembers a stopped upload to the board behind `serial`.
std::filesystem::path stoppedUploadFile(const std::string& serial);

// The upload to the board behind `serial` stopped now: nothing may reach the
// board for `waitMs`. Silent when the note cannot be written (the wait is a
// courtesy; the upload's own error says what happened).
void rememberStoppedUpload(const std::string& serial, uint32_t waitMs);

// Milliseconds until the board behind `serial` has dropped a stopped upload;
// 0 when none is pending (a note that has run out is removed).
uint32_t stoppedUploadLeftMs(const std::string& serial, uint32_t longestWaitMs);

}  // namespace vorn::cli
