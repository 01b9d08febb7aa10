#pragma once
// How the finalizer's console cuts what the board prints into lines: the
// link's one rule (a carriage return ends a line, other control bytes are
// dropped, a line beginning with "#" closes the board's answer).

#include "link/board_reader.h"

namespace vorn::finalize {

using vorn::BoardLineCutter;

}  // namespace vorn::finalize
