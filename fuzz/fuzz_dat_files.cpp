// Both programs' DAT readers on any file: a temporary file of the input's
// bytes, optionally padded with a long tail to reach the size limit. Both
// readers agree on what a file holds, refuse the same files, and a refusal
// leaves the upload buffer as it was.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "finalize/upload.h"
#include "link/vorn_com.h"
#include "remote/bulk_transfer.h"

namespace {
std::string tempPath() {
    static std::string path = [] {
        char name[] = "/tmp/fuzz_dat_XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0) std::abort();
        close(fd);
        return std::string(name);
    }();
    return path;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // First byte: 0..127 the rest is the file; otherwise the rest is followed by
    // a tail bringing the file near the 16384-word limit (below, at, above).
    size_t tail = 0;
    if (data[0] >= 128) {
        const size_t limit = vorn::longwordBufferWords * 4;
        const size_t body = size - 1;
        const size_t want = limit - 8 + (data[0] & 15);
        tail = want > body ? want - body : 0;
    }
    const std::string path = tempPath();
    {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) std::abort();
        std::fwrite(data + 1, 1, size - 1, f);
        static const std::vector<uint8_t> zeros(vorn::longwordBufferWords * 4 + 16, 0xA5);
        std::fwrite(zeros.data(), 1, tail, f);
        std::fclose(f);
    }
    const size_t bytes = size - 1 + tail;
    const bool fits = bytes / 4 <= vorn::longwordBufferWords;

    vorn::Link link;
    const std::vector<uint32_t> marker(3, 0xDEADBEEF);
    link.longwordBuffer = marker;
    int32_t finalizeWords = -1;
    try {
        finalizeWords = vorn::finalize::loadLongwordFile(link, path);
    } catch (const vorn::finalize::LongwordFileError& e) {
        if (fits || link.longwordBuffer != marker || std::string(e.what()).empty()) __builtin_trap();
    }
    const std::vector<uint32_t> finalizeBuffer = link.longwordBuffer;

    link.longwordBuffer = marker;
    long remoteWords = -1;
    try {
        remoteWords = long(vorn::remote::readDatFile(link, path));
    } catch (const vorn::remote::DatFileError& e) {
        if (fits || link.longwordBuffer != marker || std::string(e.what()).empty()) __builtin_trap();
    }
    if (fits) {
        if (finalizeWords != int32_t(bytes / 4) || remoteWords != long(bytes / 4)) __builtin_trap();
        if (finalizeBuffer != link.longwordBuffer) __builtin_trap();
        if (finalizeBuffer.size() != vorn::longwordBufferWords) __builtin_trap();
        for (size_t i = 0; i + 4 <= size - 1 && i / 4 < 64; i += 4) {
            const uint32_t w = uint32_t(data[1 + i]) | uint32_t(data[2 + i]) << 8 |
                               uint32_t(data[3 + i]) << 16 | uint32_t(data[4 + i]) << 24;
            if (finalizeBuffer[i / 4] != w) __builtin_trap();
        }
    } else if (finalizeWords != -1 || remoteWords != -1) {
        __builtin_trap();
    }
    return 0;
}
