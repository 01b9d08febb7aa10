/*
 * Turns Intel HEX text into a sparse map from address to byte and turns such a map back into text.
 * Parsing keeps a running base from segment or linear address records and adds it to each data
 * record's 16-bit offset. Formatting walks the map in address order, cutting records at 16 bytes,
 * at gaps and at 64 KiB windows, and emits a linear address record when the window changes. The
 * file functions wrap these with streams and prefix the path to any error.
 */
#include "sim/avr/intel_hex.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace vorn::sim::avr {

void HexImage::put(uint32_t address, const std::vector<uint8_t>& data) {
    // Bytes already held at these addresses are overwritten.
    for (size_t i = 0; i < data.size(); ++i) bytes[address + uint32_t(i)] = data[i];
}

std::vector<uint8_t> HexImage::toMemory(size_t size, uint8_t fill) const {
    std::vector<uint8_t> memory(size, fill);
    // The map iterates in ascending address order; addresses at or above size are dropped.
    for (const auto& [address, value] : bytes)
        if (address < size) memory[address] = value;
    return memory;
}

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

bool parseIntelHex(std::string_view text, HexImage& image, std::string& error) {
    // On a failure the image keeps the records parsed before the bad line.
    image.bytes.clear();
    uint32_t base = 0;
    bool ended = false;
    size_t lineNo = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t eol = text.find('\n', pos);
        if (eol == std::string_view::npos) eol = text.size();
        std::string_view line = text.substr(pos, eol - pos);
        pos = eol + 1;
        ++lineNo;
        // Stripping trailing CR, spaces and tabs accepts both CR LF and LF endings. Blank lines
        // are skipped but still counted in the line numbers used by error messages.
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        if (line.empty()) continue;
        const std::string where = "line " + std::to_string(lineNo) + ": ";
        if (ended) {
            error = where + "record after the end-of-file record";
            return false;
        }
        // Eleven characters is the colon plus the smallest record: count, two offset bytes, type
        // and checksum, as hex pairs. An odd digit count would leave a half byte.
        if (line[0] != ':' || line.size() < 11 || (line.size() - 1) % 2 != 0) {
            error = where + "not an Intel HEX record";
            return false;
        }
        std::vector<uint8_t> rec;
        for (size_t i = 1; i < line.size(); i += 2) {
            const int hi = hexDigit(line[i]), lo = hexDigit(line[i + 1]);
            if (hi < 0 || lo < 0) {
                error = where + "not a hexadecimal digit";
                return false;
            }
            rec.push_back(uint8_t(hi * 16 + lo));
        }
        const size_t count = rec[0];
        // The decoded record holds count, two offset bytes, type, data and checksum, hence count +
        // 5.
        if (rec.size() != count + 5) {
            error = where + "byte count does not match the record length";
            return false;
        }
        uint8_t sum = 0;
        // Every byte including the checksum must sum to 0 modulo 256: 01 00 00 00 01 FE totals
        // 100.
        for (uint8_t b : rec) sum = uint8_t(sum + b);
        if (sum != 0) {
            error = where + "checksum mismatch";
            return false;
        }
        const uint32_t offset = (uint32_t(rec[1]) << 8) | rec[2];
        const uint8_t type = rec[3];
        const uint8_t* data = rec.data() + 4;
        switch (type) {
            case 0x00:
                // Offsets wrap within the 64 KiB window, as the format defines.
                for (size_t i = 0; i < count; ++i)
                    image.bytes[base + ((offset + i) & 0xFFFF)] = data[i];
                break;
            case 0x01:
                ended = true;
                break;
            case 0x02:
            case 0x04:
                if (count != 2) {
                    error = where + "address record needs two data bytes";
                    return false;
                }
                // A segment value is shifted 4 bits and a linear value 16 bits, so segment 1000
                // and linear 0001 both give base 10000.
                base = (uint32_t(data[0]) << 8 | data[1]) << (type == 0x02 ? 4 : 16);
                break;
            case 0x03:
            case 0x05:
                break;  // start address: nothing to store
            default:
                error = where + "unknown record type " + std::to_string(type);
                return false;
        }
    }
    error.clear();
    return true;
}

bool readIntelHexFile(const std::string& path, HexImage& image, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    std::stringstream buffer;
    buffer << in.rdbuf();
    if (!parseIntelHex(buffer.str(), image, error)) {
        // The path goes in front of the line message.
        error = path + ", " + error;
        return false;
    }
    return true;
}

namespace {

void record(std::string& out, uint8_t type, uint16_t offset, const uint8_t* data, size_t n) {
    char buf[16];
    // The running sum starts with the count, both offset bytes and the type. Its two's complement,
    // written last, makes the record sum to zero.
    uint8_t sum = uint8_t(n + (offset >> 8) + (offset & 0xFF) + type);
    std::snprintf(buf, sizeof buf, ":%02X%04X%02X", unsigned(n), unsigned(offset), unsigned(type));
    out += buf;
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, "%02X", unsigned(data[i]));
        out += buf;
        sum = uint8_t(sum + data[i]);
    }
    std::snprintf(buf, sizeof buf, "%02X\r\n", unsigned(uint8_t(-sum)));
    out += buf;
}

}  // namespace

std::string formatIntelHex(const HexImage& image) {
    std::string out;
    uint32_t upper = 0;
    auto it = image.bytes.begin();
    while (it != image.bytes.end()) {
        const uint32_t start = it->first;
        // upper starts at 0, so an image wholly below 64 KiB gets no extended record. Each later
        // window gets one before its first data record.
        if ((start >> 16) != upper) {
            upper = start >> 16;
            const uint8_t ext[2] = {uint8_t(upper >> 8), uint8_t(upper)};
            record(out, 0x04, 0, ext, 2);
        }
        // A record stays within one 64 KiB window and one run of addresses.
        uint8_t data[16];
        size_t n = 0;
        // Bytes at 10..2F become two records of 16; a missing address or a new window also ends
        // the run early.
        while (it != image.bytes.end() && n < 16 && it->first == start + n &&
               (it->first >> 16) == upper) {
            data[n++] = it->second;
            ++it;
        }
        record(out, 0x00, uint16_t(start & 0xFFFF), data, n);
    }
    record(out, 0x01, 0, nullptr, 0);
    return out;
}

bool writeIntelHexFile(const std::string& path, const HexImage& image, std::string& error) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        error = "cannot create " + path;
        return false;
    }
    out << formatIntelHex(image);
    // Checking the stream after close also catches a failure while buffered text is flushed.
    out.close();
    if (!out) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace vorn::sim::avr
