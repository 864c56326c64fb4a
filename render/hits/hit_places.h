// The place codes of the pixel mapping's run-time errors, part of the orbit
// tracer's numbering (see console/places.h). Keep numbers once given.
#pragma once

#include "console/runtime_error.h"

namespace nebula::places {

inline constexpr Place kPixelRowRound{0x0220, 0x0020};     // R(...) of the row
inline constexpr Place kPixelRowSubtract{0x0220, 0x0021};  // BitmapSize - R(...)
inline constexpr Place kPixelColumnRound{0x0220, 0x0022};  // R(...) of the column
inline constexpr Place kMirrorColumn{0x0220, 0x0023};      // BitmapSize - column + 1

}  // namespace nebula::places
