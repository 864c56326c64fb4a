#include "render/pixel_lanes.h"

#include <limits>

#include "render/vector4.h"

namespace nebula {

using vector4::Doubles;
using vector4::Longs;

// The operations of QuickPixelFor, in the same order, on four points: see
// there for the error bound. Made for AVX2 where the processor has it.
[[gnu::target_clones("avx2", "default")]] bool QuickPixels4(const State* states,
                                                            std::int16_t BitmapSize,
                                                            float ZoomFactor,
                                                            std::int32_t* rowsFromTop,
                                                            std::int32_t* columns) {
  // Adding and taking away 1.5 * 2^52 rounds to an integer, ties to even.
  constexpr double kMagic = 0x1.8p52;
  const Longs absMask = Longs{} + std::numeric_limits<std::int64_t>::max();
  const double size = BitmapSize;
  const double zoom = ZoomFactor;
  const double half = size / 2;
  const Doubles zr = {states[0].zr, states[1].zr, states[2].zr, states[3].zr};
  const Doubles zi = {states[0].zi, states[1].zi, states[2].zi, states[3].zi};
  const Doubles rowProduct = ((zr + 0.5) / 4) * zoom * size;
  const Doubles rowSum = rowProduct + half;
  const Doubles columnProduct = (zi / 4) * zoom * size;
  const Doubles columnSum = columnProduct + half;
  const Doubles rowMargin =
      ((Doubles)((Longs)rowProduct & absMask) + (Doubles)((Longs)rowSum & absMask)) * kSlack;
  const Doubles columnMargin =
      ((Doubles)((Longs)columnProduct & absMask) + (Doubles)((Longs)columnSum & absMask)) * kSlack;
  const Doubles rowLow = (rowSum - rowMargin + kMagic) - kMagic;
  const Doubles rowHigh = (rowSum + rowMargin + kMagic) - kMagic;
  const Doubles columnLow = (columnSum - columnMargin + kMagic) - kMagic;
  const Doubles columnHigh = (columnSum + columnMargin + kMagic) - kMagic;
  const Longs sure = (rowLow == rowHigh) & (columnLow == columnHigh) &
                     ((Doubles)((Longs)rowSum & absMask) < 30000) &
                     ((Doubles)((Longs)columnSum & absMask) < 30000);
  for (int i = 0; i < 4; ++i) {
    if (sure[i] == 0) return false;
  }
  for (int i = 0; i < 4; ++i) {
    rowsFromTop[i] = static_cast<std::int32_t>(rowLow[i]);
    columns[i] = static_cast<std::int32_t>(columnLow[i]);
  }
  return true;
}

}  // namespace nebula
