#include "upload.h"


#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "link/host.h"
#include "link/vorn_com.h"

namespace vorn::finalize {

namespace {
constexpr int32_t uploadBase = 8900;
constexpr uint32_t closingReplyMs = 100;

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};


std::string tooLarge(const std::string& path) {
    return "The file \"" + path + "\" holds more than " + std::to_string(longwordBufferWords) +
           " words (" + std::to_string(longwordBufferWords * 4) +
           " bytes), the most the board takes in one upload. Nothing was sent.";
}
}  // namespace

int32_t loadLongwordFile(const std::string& path) {
    std::unique_ptr<std::FILE, FileCloser> f(std::fopen(path.c_str(), "rb"));
    if (!f) throw LongwordFileError("Cannot open \"" + path + "\" for reading.");
    // Read into a buffer of its own first: a refused file leaves the upload
    // buffer as it was.
    TFileBuffer4 words(longwordBufferWords, 0);
    size_t count = 0;
    uint8_t b[4];
    for (;;) {
        const size_t got = std::fread(b, 1, sizeof b, f.get());
        if (got < sizeof b) break;  // the end, or a trailing 1 to 3 bytes
        if (count == longwordBufferWords) throw LongwordFileError(tooLarge(path));
        words[count++] = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 |
                         uint32_t(b[3]) << 24;
    }
    if (std::ferror(f.get())) throw LongwordFileError("Cannot read \"" + path + "\".");
    longwordBuffer = std::move(words);
    return int32_t(count);
}

int32_t uploadParameter(int64_t target) {
    const int64_t n = uploadBase + target;
    if (target < 0 || n > INT32_MAX)
        throw ConvertError("'" + std::to_string(target) + "' is no upload target number");
    return int32_t(n);
}

UploadResult streamLongwords(int32_t target, int32_t count,
                             const std::function<void(int32_t)>& progress) {
    UploadResult r;
    std::string ack;
    setParamAck(uploadParameter(target), count, false, ack);  // the answer is not needed
    Host& h = host();
    const FineSleeps fine;
    const int32_t words = std::min<int32_t>(count, int32_t(longwordBuffer.size()));
    for (int32_t i = 0; i < words && r.complete; ++i) {
        // The line has no flow control: a pause before each word lets the
        // board keep up.
        h.sleepMs(1);
        if (progress) progress(i);
        const uint32_t w = longwordBuffer[size_t(i)];
        for (int k = 0; k < 4; ++k) {
            if (!sendByte(uint8_t(w >> (8 * k)))) {
                r.complete = false;
                break;
            }
        }
        if (r.complete) ++r.wordsSent;
    }
    readReply(closingReplyMs, r.finalReply);
    return r;
}

}  // namespace vorn::finalize
