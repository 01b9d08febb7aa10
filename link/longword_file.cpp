/*
 * Loads a scan core file into the link's longword buffer and streams that buffer out word by word,
 * plus the core-number-to-register mapping; every refusal in readLongwordFile comes before the
 * buffer is touched, so a refused file leaves it as it was.
 */
#include "link/longword_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "link/host.h"
#include "link/vorn_com.h"

namespace vorn {

int32_t coreRegisterFor(int64_t core) {
    // Core n maps to register coreRegisterFirst + n, so valid cores run 0 to coreRegisterLast -
    // coreRegisterFirst.
    constexpr int64_t lastCore = coreRegisterLast - coreRegisterFirst;
    if (core < 0 || core > lastCore) {
        // The sum is only said when it is one; a huge number says itself.
        const bool sums =
            core > -int64_t(coreRegisterFirst) && core < INT32_MAX - coreRegisterFirst;
        throw std::out_of_range(
            "Core number " + std::to_string(core) +
            (sums ? " would address parameter " + std::to_string(coreRegisterFirst + core)
                  : std::string(" addresses no scan core")) +
            "; scan cores go to the registers " + std::to_string(coreRegisterFirst) + " to " +
            std::to_string(coreRegisterLast) + " (core numbers 0 to " + std::to_string(lastCore) +
            "). Nothing was sent.");
    }
    return int32_t(coreRegisterFirst + core);
}

size_t readLongwordFile(Link& link, const std::string& fileName) {
    struct Closer {
        void operator()(FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<FILE, Closer> file(std::fopen(fileName.c_str(), "rb"));
    if (!file) throw LongwordFileError("Cannot open file \"" + fileName + "\": " + std::strerror(errno));

    // The whole file is checked against the buffer before a byte goes into it:
    // a file too large is refused, not cut, so no partial core reaches a board.
    constexpr size_t limitBytes = longwordBufferWords * 4;
    struct stat st {};
    // Only regular files are checked by size here; a pipe or a failed fstat falls through to the
    // read check below.
    if (fstat(fileno(file.get()), &st) == 0 && S_ISREG(st.st_mode) &&
        size_t(st.st_size) / 4 > longwordBufferWords) {
        throw LongwordFileError(
            "The file \"" + fileName + "\" holds " + std::to_string(size_t(st.st_size) / 4) +
            " words; a scan core holds at most " + std::to_string(longwordBufferWords) +
            " words (" + std::to_string(limitBytes) + " bytes). Nothing was sent.");
    }
    // Read one word beyond the limit, for a file that grew or has no size.
    std::vector<uint8_t> bytes(limitBytes + 4);
    size_t got = 0;
    while (got < bytes.size()) {
        const size_t n = std::fread(bytes.data() + got, 1, bytes.size() - got, file.get());
        // fread answers 0 at end of file or on error; ferror below tells them apart.
        if (n == 0) break;
        got += n;
    }
    if (std::ferror(file.get()))
        throw LongwordFileError("Cannot read file \"" + fileName + "\": " + std::strerror(errno));
    if (got / 4 > longwordBufferWords) {
        throw LongwordFileError(
            "The file \"" + fileName + "\" holds more than " + std::to_string(longwordBufferWords) +
            " words; a scan core holds at most " + std::to_string(longwordBufferWords) +
            " words (" + std::to_string(limitBytes) + " bytes). Nothing was sent.");
    }

    // Trailing bytes short of a word are dropped: a 10-byte file gives 2 words.
    const size_t count = got / 4;
    // Words past count are zero, not left over from an earlier file.
    link.longwordBuffer.assign(longwordBufferWords, 0);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* b = bytes.data() + 4 * i;
        // Little-endian: bytes 01 02 03 04 give 0x04030201.
        link.longwordBuffer[i] =
            uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    }
    return count;
}

LongwordStream streamLongwordBuffer(Link& link, int32_t reg, size_t count,
                                    const std::function<void(size_t)>& progress) {
    LongwordStream s;
    // Held until return, so each 1 ms pause below ends close to when it is due.
    const FineSleeps fine;
    count = std::min(count, link.longwordBuffer.size());
    s.setLineReply = timeoutReply;
    // Parameter reg is set to the word count before any data byte is sent.
    link.setParamAck(reg, int32_t(count), false, s.setLineReply);
    Host& h = host();
    for (size_t i = 0; i < count; ++i) {
        // One host millisecond before each word, so 1000 words take at least a second, or no real
        // time under a virtual host.
        h.sleepMs(1);
        if (progress) progress(i);
        const uint32_t word = link.longwordBuffer[i];
        for (int shift = 0; shift < 32; shift += 8) {
            // Low byte first, the order the file held.
            if (!link.sendByte(uint8_t(word >> shift))) {
                s.complete = false;
                // wordsSent counts only whole words: a failure inside word 5 leaves it at 5, for
                // words 0 to 4.
                return s;
            }
        }
        ++s.wordsSent;
    }
    return s;
}

}  // namespace vorn
