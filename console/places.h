// The place codes of the console's run-time errors. Each routine that can
// fail has a fixed number, each failing site within it a fixed number, so that
// a report line names the same place in every build; every room keeps its own
// codes (render/render_places.h, render/orbit/orbit_places.h,
// render/hits/hit_places.h, bitmap/bitmap_places.h). Keep numbers once
// given: 01xx the console, 02xx the render, 03xx the bitmap file.
#pragma once

#include "console/runtime_error.h"

namespace nebula::places {

// Console: answers and output.
inline constexpr Place kConsoleOutput{0x0120, 0x0010};     // a write to standard output
inline constexpr Place kAnswerInput{0x0120, 0x0020};       // an answer line from standard input
inline constexpr Place kKeyInput{0x0120, 0x0030};          // a key from standard input
inline constexpr Place kStringSpace{0x0120, 0x0040};       // memory for texts ran out

}  // namespace nebula::places
