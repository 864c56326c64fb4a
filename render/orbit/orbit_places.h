// The place codes of the orbit tracer's run-time errors (see console/places.h
// for the numbering). Keep numbers once given.
#pragma once

#include "console/runtime_error.h"

namespace nebula::places {

inline constexpr Place kOrbitCount{0x0220, 0x0010};        // n <- n + 1 no longer advances
inline constexpr Place kOrbitReal{0x0220, 0x0011};         // nr
inline constexpr Place kOrbitImag{0x0220, 0x0012};         // ni
inline constexpr Place kOrbitModulus{0x0220, 0x0013};      // r

}  // namespace nebula::places
