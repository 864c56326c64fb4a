// The place codes of the render's run-time errors, the driver's and the
// orbit tracer's (see console/places.h). Keep numbers once given.
#pragma once

#include "console/runtime_error.h"

namespace nebula::places {

// Render driver.
inline constexpr Place kGridStepRoot{0x0210, 0x0010};      // square root of Nmax
inline constexpr Place kGridStepProduct{0x0210, 0x0011};
inline constexpr Place kGridStepQuotient{0x0210, 0x0012};
inline constexpr Place kSampleArea{0x0210, 0x0020};        // 2 x SampleScale
inline constexpr Place kOuterLoop{0x0210, 0x0030};         // cr <- cr + GridStep
inline constexpr Place kInnerLoop{0x0210, 0x0031};         // ci <- ci + GridStep
inline constexpr Place kLoopStalls{0x0210, 0x0032};        // a loop that would never end

// Orbit tracer.
inline constexpr Place kOrbitCount{0x0220, 0x0010};        // n <- n + 1 no longer advances
inline constexpr Place kOrbitReal{0x0220, 0x0011};         // nr
inline constexpr Place kOrbitImag{0x0220, 0x0012};         // ni
inline constexpr Place kOrbitModulus{0x0220, 0x0013};      // r
inline constexpr Place kPixelRowRound{0x0220, 0x0020};     // R(...) of the row
inline constexpr Place kPixelRowSubtract{0x0220, 0x0021};  // BitmapSize - R(...)
inline constexpr Place kPixelColumnRound{0x0220, 0x0022};  // R(...) of the column
inline constexpr Place kMirrorColumn{0x0220, 0x0023};      // BitmapSize - column + 1

}  // namespace nebula::places
