#include "render/hits/pixel_mapping.h"

#include "render/hits/hit_places.h"
#include "render/orbit/arithmetic.h"

namespace nebula {

PixelPosition PixelFor(OrbitPoint z, std::int16_t BitmapSize, float ZoomFactor) {
  const Extended size = BitmapSize;
  const Extended zoom = ZoomFactor;
  const Extended half = size / 2;  // a real division: 511.5 for 1023
  // Operation order as written: add 0.5, divide by 4, times zoom, times size, plus half.
  const std::int16_t rowFromTop = RoundToInteger16(
      ((static_cast<Extended>(z.zr) + 0.5L) / 4) * zoom * size + half, places::kPixelRowRound);
  const std::int16_t row = Checked16(BitmapSize - rowFromTop, places::kPixelRowSubtract);
  const std::int16_t column = RoundToInteger16(
      (static_cast<Extended>(z.zi) / 4) * zoom * size + half, places::kPixelColumnRound);
  return {column, row};
}

}  // namespace nebula
