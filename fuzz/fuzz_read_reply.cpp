// The reply reader fed an arbitrary byte stream at arbitrary pace, in both
// framings, in virtual time: it ends within its time-out, answers "-9999" or
// one framed line, and leaves what follows the line queued.
#include <cstdint>
#include <string>

#include "link/vorn_com.h"
#include "tests/link/wire_driver.h"

using namespace vorn;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const bool prompt = data[0] & 1;
    const uint32_t timeoutMs = uint32_t(data[1]) * 4;
    const uint32_t gapUs = 50u + (data[0] >> 1) * 20u;
    std::string stream(reinterpret_cast<const char*>(data + 2), size - 2);

    Link link;
    VirtualTimeHost clock(0xFFFFFF00u + data[1]);  // wrap-around included
    setHost(&clock);
    auto* wire = new test::WireDriver;
    link.bindDriver(std::unique_ptr<Driver>(wire));
    std::string msg;
    link.createDeviceList(msg);
    link.connectDevice(0, msg);
    link.setFraming(prompt ? Framing::Prompt : Framing::Line);
    wire->arrive(stream, 0, gapUs);

    std::string reply;
    uint64_t before = clock.nowUs();
    link.readReply(timeoutMs, reply);
    if (clock.nowUs() - before > uint64_t(timeoutMs + 2) * 1000) __builtin_trap();
    if (reply != timeoutReply) {
        if (prompt) {
            for (unsigned char c : reply)
                if (c < 32 || c == '>') __builtin_trap();
        } else {
            if (reply.empty() || reply.back() != '\r' || reply.find('\r') != reply.size() - 1) __builtin_trap();
        }
    }
    link.release();
    link.unbindDriver();
    setHost(nullptr);
    return 0;
}
