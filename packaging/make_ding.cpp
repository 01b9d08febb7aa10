// Writes ding.wav: the short chime both windows play when they need the
// operator's eyes. Made at build time so the repository carries no binary
// sound file: a 1.3 kHz tone with a quick attack and an exponential decay,
// 16-bit mono PCM at 22050 Hz, about a third of a second.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {
void put16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t>& b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}
void tag(std::vector<uint8_t>& b, const char* t) { b.insert(b.end(), t, t + 4); }
}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_ding OUT.wav\n");
        return 2;
    }
    constexpr uint32_t rate = 22050;
    constexpr uint32_t samples = rate / 3;
    constexpr double pi = 3.14159265358979323846;
    std::vector<uint8_t> pcm;
    for (uint32_t i = 0; i < samples; ++i) {
        const double t = double(i) / rate;
        const double attack = std::fmin(1.0, t / 0.005);
        const double env = attack * std::exp(-t * 9.0);
        const double s = env * (0.7 * std::sin(2 * pi * 1318.5 * t) + 0.3 * std::sin(2 * pi * 2637.0 * t));
        put16(pcm, uint16_t(int16_t(std::lround(s * 0.6 * 32767))));
    }
    std::vector<uint8_t> b;
    tag(b, "RIFF");
    put32(b, uint32_t(36 + pcm.size()));
    tag(b, "WAVE");
    tag(b, "fmt ");
    put32(b, 16);
    put16(b, 1);  // PCM
    put16(b, 1);  // mono
    put32(b, rate);
    put32(b, rate * 2);
    put16(b, 2);
    put16(b, 16);
    tag(b, "data");
    put32(b, uint32_t(pcm.size()));
    b.insert(b.end(), pcm.begin(), pcm.end());
    std::FILE* f = std::fopen(argv[1], "wb");
    if (!f) {
        std::perror(argv[1]);
        return 1;
    }
    const bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
    return (std::fclose(f) == 0 && ok) ? 0 : 1;
}
