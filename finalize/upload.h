#pragma once
// Streaming a file of 32-bit words into a numbered target of the board (target
// 0 is the FPGA's scan core). No widgets: the window, the benchmark and a
// command-line tool run the same code.

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include "link/longword_file.h"

namespace vorn::finalize {

// The file could not be read, or holds more words than the upload buffer.
// The message names the file and says what to do.
using LongwordFileError = vorn::LongwordFileError;

// Reads a DAT file (32-bit words, least significant byte first, no header)
// into vorn::longwordBuffer, sized to its 16384 words, and answers the number
// of words read; a trailing 1 to 3 bytes are not read. A file of more than
// 16384 words is refused whole: nothing is read and nothing will be sent.
int32_t loadLongwordFile(const std::string& path);

struct UploadResult {
    int32_t wordsSent = 0;
    // False when the link refused a write; the stream stopped there.
    bool complete = true;
    // The board's closing line, or "-9999" when none came within 100 ms.
    std::string finalReply;
};

// Sends the first `count` words of vorn::longwordBuffer to parameter
// 8900 + target: the header "N=count!" with its 200 ms acknowledgement, then
// each word's four bytes (least significant first), each word after a plain
// 1 ms sleep, then reads the board's closing line. `progress(i)` runs before
// word i goes out. Needs the link connected.
UploadResult streamLongwords(int32_t target, int32_t count,
                             const std::function<void(int32_t)>& progress = {});

// The upload parameter of a target: 8900 + target. Raises vorn::ConvertError
// when that is no parameter number.
int32_t uploadParameter(int64_t target);

}  // namespace vorn::finalize
