// The finalizer's cutting of the firmware and FPGA replies, fed any bytes a
// board or a cable could deliver: the cut is always a piece of the reply, the
// console line holds no control byte, and a version number always prints.
#include <QString>
#include <cstdint>
#include <cstring>
#include <string>

#include "finalize/readout_rules.h"
#include "link/vorn_com.h"

using namespace vorn::finalize;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string reply(reinterpret_cast<const char*>(data), size);
    const QString text = replyText(reply);
    if (text.size() != qsizetype(size)) __builtin_trap();
    for (QChar mark : {QChar(u','), QChar(u'[')}) {
        const QString cut = cutReply(text, mark);
        if (cut.size() > text.size()) __builtin_trap();
        if (!cut.isEmpty() && !text.contains(cut)) __builtin_trap();
        (void)fpgaTextNeedsUpdate(cut.left(10));
    }
    const QString line = replyLine(reply);
    for (QChar c : line)
        if (c.unicode() < 32) __builtin_trap();
    // The version shown in the window comes from the same reply.
    try {
        const double v = vorn::textToFloat(vorn::replyValueText(reply, vorn::Framing::Line));
        if (formatVersion(v).isEmpty()) __builtin_trap();
    } catch (const vorn::ConvertError&) {
    }
    if (size >= sizeof(double)) {
        double v;
        std::memcpy(&v, data, sizeof v);
        if (formatVersion(v).isEmpty()) __builtin_trap();
    }
    return 0;
}
