// Cutting a number out of any reply text, in both framings: a value is either
// converted or refused with ConvertError, never anything else.
#include <cstdint>
#include <string>

#include "link/vorn_com.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string reply(reinterpret_cast<const char*>(data), size);
    vorn::Link link;
    for (auto f : {vorn::Framing::Line, vorn::Framing::Prompt}) {
        link.setFraming(f);
        std::string value = link.replyValueText(reply);
        if (value.size() > reply.size()) __builtin_trap();
        try {
            link.replyInt(reply);
        } catch (const vorn::ConvertError&) {
        }
        try {
            link.replyFloat(reply);
        } catch (const vorn::ConvertError&) {
        }
    }
    return 0;
}
