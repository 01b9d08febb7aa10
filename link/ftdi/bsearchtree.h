#pragma once
// A keyed list node: the bucket number, the key text and the registered object.

#include <cstdint>
#include <string>

#include "link/ftdi/blinklist.h"

namespace vorn {

class thashitem : public tlinklist {
public:
    int32_t hash = 0;
    std::string s;
    void* p = nullptr;
};

}  // namespace vorn
