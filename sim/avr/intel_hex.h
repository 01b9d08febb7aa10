#pragma once
// Intel HEX images as avrdude reads and writes them (":i"): data records,
// end of file, extended segment and extended linear addresses. Tests build
// firmware images with it and compare the simulated memories against them.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::sim::avr {

// The bytes an image holds, by address; gaps are bytes the image leaves alone.
struct HexImage {
    std::map<uint32_t, uint8_t> bytes;

    bool empty() const { return bytes.empty(); }
    // One past the highest address the image holds (0 when empty).
    uint32_t end() const { return bytes.empty() ? 0 : bytes.rbegin()->first + 1; }
    void put(uint32_t address, const std::vector<uint8_t>& data);
    // A memory of `size` bytes filled with `fill` and overlaid with the image;
    // bytes beyond `size` are left out.
    std::vector<uint8_t> toMemory(size_t size, uint8_t fill = 0xFF) const;
};

// Parses HEX text. On a malformed record, a bad checksum or data after the end
// record, returns false and says which line and why in `error`.
bool parseIntelHex(std::string_view text, HexImage& image, std::string& error);
bool readIntelHexFile(const std::string& path, HexImage& image, std::string& error);

// Writes the image in records of up to 16 bytes, a new record wherever the
// addresses jump, extended linear address records above 64 KiB, then the end
// record. Lines end with CR LF, as the usual tools write them.
std::string formatIntelHex(const HexImage& image);
bool writeIntelHexFile(const std::string& path, const HexImage& image, std::string& error);

}  // namespace vorn::sim::avr
