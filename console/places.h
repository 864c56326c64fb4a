// The place codes of the run-time error report. Each routine that can fail has
// a fixed number, each failing site within it a fixed number, so that a report
// line names the same place in every build. Keep numbers once given.
#pragma once

#include "console/runtime_error.h"

namespace nebula::places {

// Console: answers and output.
inline constexpr Place kConsoleOutput{0x0120, 0x0010};     // a write to standard output
inline constexpr Place kAnswerInput{0x0120, 0x0020};       // an answer line from standard input
inline constexpr Place kKeyInput{0x0120, 0x0030};          // a key from standard input
inline constexpr Place kStringSpace{0x0120, 0x0040};       // memory for texts ran out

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
