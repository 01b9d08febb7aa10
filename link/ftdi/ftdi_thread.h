#pragma once
// The comm-event thread of a chip. Until it is built, a chip never runs one.

namespace vorn {

class tftdithread {
public:
    virtual ~tftdithread() = default;
};

}  // namespace vorn
