/*
 * Wraps the link's longword file reading and streaming. A target maps to its upload parameter, the
 * words stream with progress callbacks, and the board's closing reply is read afterwards.
 */
#include "finalize/upload.h"

#include <algorithm>
#include <cstdint>

#include "link/host.h"
#include "link/vorn_com.h"

namespace vorn::finalize {

namespace {
constexpr uint32_t closingReplyMs = 100;
}  // namespace

int32_t loadLongwordFile(Link& link, const std::string& path) { return int32_t(readLongwordFile(link, path)); }

int64_t confirmedWords(const std::string& reply) {
    const size_t at = reply.find("OK ");
    if (at == std::string::npos) return -1;
    int64_t n = -1;
    // Reads the digits after the first "OK ". With "8900=OK 16" the result is 16, and with no
    // digit it is -1. Digits stop being added once n reaches 1'000'000'000, which keeps n from
    // overflowing.
    for (size_t i = at + 3;
         i < reply.size() && reply[i] >= '0' && reply[i] <= '9' && n < 1'000'000'000; ++i)
        n = (n < 0 ? 0 : n * 10) + (reply[i] - '0');
    return n;
}

int32_t uploadParameter(int64_t target) {
    return coreRegisterFor(target);
}

UploadResult streamLongwords(Link& link, int32_t target, int32_t count,
                             const std::function<void(int32_t)>& progress) {
    // A negative count streams nothing: it is clamped to 0.
    const LongwordStream sent = streamLongwordBuffer(link, uploadParameter(target), size_t(std::max(count, 0)), [&](size_t i) {
            if (progress) progress(int32_t(i));
        });
    UploadResult r;
    r.wordsSent = int32_t(sent.wordsSent);
    r.complete = sent.complete;
    link.readReply(closingReplyMs, r.finalReply);
    return r;
}

}  // namespace vorn::finalize
