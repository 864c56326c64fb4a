// The place codes of the image file's run-time errors (see
// console/places.h). Keep numbers once given.
#pragma once

#include "console/runtime_error.h"

namespace nebula::places {

// Bitmap file.
inline constexpr Place kBitmapOpen{0x0310, 0x0010};        // "WH": open or create
inline constexpr Place kBitmapAlreadyOpen{0x0310, 0x0011};
inline constexpr Place kBitmapCreateWrite{0x0310, 0x0012}; // "WH": header, palette, rows
inline constexpr Place kBitmapReadNotOpen{0x0310, 0x0020};
inline constexpr Place kBitmapRead{0x0310, 0x0021};
inline constexpr Place kBitmapWriteNotOpen{0x0310, 0x0030};
inline constexpr Place kBitmapWriteValue{0x0310, 0x0031};  // value outside 0..255
inline constexpr Place kBitmapWrite{0x0310, 0x0032};
inline constexpr Place kBitmapWriteOutside{0x0310, 0x0033}; // "WP" of a pixel outside the image
inline constexpr Place kBitmapBlockWrite{0x0310, 0x0040};  // a run of pixel bytes at once
inline constexpr Place kBitmapBlockWriteNotOpen{0x0310, 0x0041};
inline constexpr Place kBitmapClose{0x0310, 0x0050};       // "CF": close reports a lost write

}  // namespace nebula::places
