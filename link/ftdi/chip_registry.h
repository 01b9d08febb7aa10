#pragma once
// The chips whose comm events run, keyed by the decimal text of the chip's
// address. Used only in the main thread: the notification delivery looks a
// chip up here so that messages for a chip whose events stopped are dropped.

#include <array>
#include <cstdint>
#include <string>

#include "link/ftdi/bsearchtree.h"

namespace vorn {

class tftdichip;

uint32_t registryHash(const std::string& key);
std::string registryKey(const void* chip);

class ChipRegistry {
public:
    static constexpr size_t bucketCount = 16384;
    ChipRegistry();
    ~ChipRegistry();
    ChipRegistry(const ChipRegistry&) = delete;
    ChipRegistry& operator=(const ChipRegistry&) = delete;

    void add(const std::string& key, void* chip);
    void remove(const std::string& key);
    void* lookup(const std::string& key) const;
    const thashitem* bucket(uint32_t n) const { return m_buckets[n]; }

private:
    std::array<thashitem*, bucketCount> m_buckets;
};

}  // namespace vorn
