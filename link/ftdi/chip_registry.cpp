/*
 * Maps a chip's key text to the chip through a fixed table of 16384 bucket lists. The registry
 * owns the list nodes but not the chips they point to. add pushes a node at the head of its
 * bucket, and remove and lookup walk that one bucket comparing the full text.
 */
#include "link/ftdi/chip_registry.h"

#include <cstdio>

namespace vorn {

// Folds each byte in six bits apart, mixes the high half down and keeps 14 bits, so the result is
// always below bucketCount; for "12", h becomes 49, then (49<<6)^50 = 3186, which is the bucket.
uint32_t registryHash(const std::string& key) {
    uint32_t h = 0;
    for (unsigned char c : key) h = (h << 6) ^ c;
    return (h ^ (h >> 16)) & 0x3FFF;
}

std::string registryKey(const void* chip) { return std::to_string(reinterpret_cast<uintptr_t>(chip)); }

ChipRegistry::ChipRegistry() { m_buckets.fill(nullptr); }

ChipRegistry::~ChipRegistry() {
    for (thashitem*& head : m_buckets) {
        while (head) {
            auto* next = static_cast<thashitem*>(head->next);
            delete head;
            head = next;
        }
    }
}

void ChipRegistry::add(const std::string& key, void* chip) {
    auto* item = new thashitem;
    item->hash = int32_t(registryHash(key));
    item->s = key;
    item->p = chip;
    thashitem*& head = m_buckets[size_t(item->hash)];
    item->next = head;
    if (head) head->prev = item;
    head = item;
}

// Only the first match goes, which for a key added twice is the later one; an absent key changes
// nothing.
void ChipRegistry::remove(const std::string& key) {
    thashitem*& head = m_buckets[registryHash(key)];
    for (auto* it = head; it; it = static_cast<thashitem*>(it->next)) {
        if (it->s != key) continue;
        if (it == head) head = static_cast<thashitem*>(it->next);
        if (it->prev) it->prev->next = it->next;
        if (it->next) it->next->prev = it->prev;
        delete it;
        return;
    }
}

void* ChipRegistry::lookup(const std::string& key) const {
    for (const thashitem* it = m_buckets[registryHash(key)]; it; it = static_cast<const thashitem*>(it->next))
        if (it->s == key) return it->p;
    return nullptr;
}

}  // namespace vorn
