#pragma once
// SHA-256 (FIPS 180-4) for the run record: the fingerprint of every file a
// run sends to a board, so a record says exactly which image went where.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vorn::cli {

class Sha256 {
  public:
    Sha256();
    void add(const void* data, size_t size);
    void add(std::string_view bytes) { add(bytes.data(), bytes.size()); }
    // The digest as 64 lower-case hex digits. Ends the hashing.
    std::string hex();

  private:
    void block(const uint8_t* p);

    std::array<uint32_t, 8> m_h;
    std::array<uint8_t, 64> m_buf{};
    size_t m_used = 0;
    uint64_t m_bytes = 0;
};

std::string sha256Hex(std::string_view bytes);

// The digest of a file's bytes, and how many there are. Answers false when the
// file cannot be read.
bool sha256File(const std::string& path, std::string& hex, uint64_t& size);

}  // namespace vorn::cli
