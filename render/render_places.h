// The place codes of the render driver's run-time errors (see console/places.h
// for the numbering; the orbit and hits rooms keep their own). Keep numbers
// once given.
#pragma once

#include "console/runtime_error.h"

namespace nebula::places {

inline constexpr Place kGridStepRoot{0x0210, 0x0010};      // square root of Nmax
inline constexpr Place kGridStepProduct{0x0210, 0x0011};
inline constexpr Place kGridStepQuotient{0x0210, 0x0012};
inline constexpr Place kSampleArea{0x0210, 0x0020};        // 2 x SampleScale
inline constexpr Place kOuterLoop{0x0210, 0x0030};         // cr <- cr + GridStep
inline constexpr Place kInnerLoop{0x0210, 0x0031};         // ci <- ci + GridStep
inline constexpr Place kLoopStalls{0x0210, 0x0032};        // a loop that would never end

}  // namespace nebula::places
