#pragma once
// Node of a doubly linked list; the registry's buckets are made of these.

namespace vorn {

class tlinklist {
public:
    tlinklist() = default;  // create
    virtual ~tlinklist() = default;  // Destroy
    tlinklist(const tlinklist&) = delete;
    tlinklist& operator=(const tlinklist&) = delete;

    tlinklist* next = nullptr;
    tlinklist* prev = nullptr;
};

}  // namespace vorn
