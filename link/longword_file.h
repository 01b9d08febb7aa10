#pragma once
// Files of 32-bit words (scan cores, "DAT" files) and their upload: the one
// reader and the one stream both programs and vornctl use. The word buffer
// is the link's longwordBuffer.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

namespace vorn {

class Link;

// The board gives up an upload whose bytes stop coming for this long: it
// drops the unfinished core and says "<reg>=TIMEOUT <bytes>". Until then it
// takes every byte it receives, a command line included, as part of the core.
inline constexpr uint32_t boardUploadTimeoutMs = 1000;
// How long the PC keeps quiet after the last byte of a stopped upload: the
// board's time-out, and a margin for bytes still in the adapter and on the line.
inline constexpr uint32_t stoppedUploadWaitMs = boardUploadTimeoutMs + 250;

// A file of words could not be used; what() names the file and the problem,
// ready for a message box. Nothing has been read into the buffer, and nothing
// sent, when it is raised.
class LongwordFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads a file of 32-bit words (least significant byte first, no header) into
// longwordBuffer, which is set to 16384 words first; answers the number of
// words read. 1 to 3 trailing bytes are not read. A file of more than 16384
// words is refused whole and the buffer keeps the previous file. `fileName` is
// in the system's encoding.
size_t readLongwordFile(Link& link, const std::string& fileName);

// Scan cores go to the registers 8900 + core number: 8900 to 8999, core
// numbers 0 to 99. Any other number would address another parameter (core
// 1060: 9960, the factory defaults) and the raw words after the set line would
// be taken for commands. Both programs and vornctl use this one rule.
inline constexpr int32_t coreRegisterFirst = 8900;
inline constexpr int32_t coreRegisterLast = 8999;

// The register of scan core `core`. Raises std::out_of_range, its message
// ready for the operator, when the core number is outside 0 to 99.
int32_t coreRegisterFor(int64_t core);

struct LongwordStream {
    size_t wordsSent = 0;
    // False when the chip refused a byte (the adapter is gone); the stream
    // stopped at word wordsSent.
    bool complete = true;
    // The board's answer to the set line ("-9999": it did not take it).
    std::string setLineReply;
};

// Streams the first `count` words of longwordBuffer to parameter `reg`: the
// set line "<reg>=<count>!" with its acknowledgement, then for every word a
// plain 1 ms sleep (the line has no flow control; the pause lets the board keep
// up), progress(i), and the word's four bytes, least significant first, one
// write each.
LongwordStream streamLongwordBuffer(Link& link, int32_t reg, size_t count,
                                    const std::function<void(size_t)>& progress = {});

}  // namespace vorn
