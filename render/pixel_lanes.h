// The pixels under four orbit points at once, in double precision, where an
// error bound proves that PixelFor gives the same pixels.
#pragma once

#include <cstdint>

#include "render/orbit_shortcuts.h"

namespace nebula {

// The rows counted from the top and the columns under states[0..3], before
// the 16-bit check of the row. False when any of them needs PixelFor itself:
// near a half-integer, or far out of the image.
bool QuickPixels4(const State* states, std::int16_t BitmapSize, float ZoomFactor,
                  std::int32_t* rowsFromTop, std::int32_t* columns);

}  // namespace nebula
