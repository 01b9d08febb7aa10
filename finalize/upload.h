#pragma once
// Streaming a file of 32-bit words into a numbered target of the board (target
// 0 is the FPGA's scan core). No widgets: the window, the benchmark and a
// command-line tool run the same code.

#include <cstdint>
#include <functional>
#include <string>

#include "link/longword_file.h"

namespace vorn {
class Link;
}

namespace vorn::finalize {

using LongwordFileError = vorn::LongwordFileError;

// The link's readLongwordFile, its count as the window shows it.
int32_t loadLongwordFile(Link& link, const std::string& path);

struct UploadResult {
    int32_t wordsSent = 0;
    // False when the link refused a write; the stream stopped there.
    bool complete = true;
    // The board's closing line, or "-9999" when none came within 100 ms.
    std::string finalReply;
};

// The link's streamLongwordBuffer to parameter 8900 + target, then the
// board's closing line. Needs the link connected. A target outside 0 to 99
// is refused before anything is sent (uploadParameter).
UploadResult streamLongwords(Link& link, int32_t target, int32_t count,
                             const std::function<void(int32_t)>& progress = {});

// The word count the board's closing line confirms ("8900=OK 16": 16), -1
// when it confirms none ("8900=TIMEOUT 0", no line).
int64_t confirmedWords(const std::string& finalReply);

// The upload parameter of a target: 8900 + target (the link's
// coreRegisterFor). Raises std::out_of_range for a target outside 0 to 99.
int32_t uploadParameter(int64_t target);

}  // namespace vorn::finalize
