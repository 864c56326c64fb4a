// The pixel under an orbit point: the exact mapping of the arithmetic model,
// and its double-precision form where an error bound proves the same pixel.
#pragma once

#include <cmath>
#include <cstdint>

#include "render/hits/hit_places.h"
#include "render/orbit/arithmetic.h"
#include "render/orbit/double_step.h"
#include "render/orbit/exact_step.h"

namespace nebula {

// What maps orbit points to pixels.
struct PixelMapping {
  std::int16_t BitmapSize = 0;
  float ZoomFactor = 0;
};

// The pixel under an orbit point (column and row as 16-bit integers, counted
// from 1), with "Overflow" where the mapping leaves the 16-bit range.
struct PixelPosition {
  std::int16_t column = 0;
  std::int16_t row = 0;
};
PixelPosition PixelFor(OrbitPoint z, std::int16_t BitmapSize, float ZoomFactor);

// Columns and rows 2..BitmapSize-1 are the only ones written.
inline bool IsWritable(PixelPosition p, std::int16_t BitmapSize) {
  return p.column > 1 && p.column < BitmapSize && p.row > 1 && p.row < BitmapSize;
}

// The column that stands for the conjugate point.
inline std::int16_t MirrorColumn(std::int16_t column, std::int16_t BitmapSize) {
  return static_cast<std::int16_t>(BitmapSize - column + 1);
}

// R(value) from a double-precision form of an extended expression whose
// extended and double values lie within `margin` of `value`; false when the
// interval holds a value that rounds otherwise, or leaves the safe range.
inline bool RoundsSurely(double value, double margin, std::int32_t& rounded) {
  // Adding and taking away 1.5 * 2^52 rounds to an integer, ties to even.
  constexpr double kMagic = 0x1.8p52;
  if (!(std::fabs(value) < 30000)) return false;
  const double low = (value - margin + kMagic) - kMagic;
  const double high = (value + margin + kMagic) - kMagic;
  rounded = static_cast<std::int32_t>(low);
  return low == high;
}

// PixelFor, computed in double precision where that provably gives the same
// pixel, and by PixelFor itself elsewhere.
inline PixelPosition QuickPixelFor(OrbitPoint z, std::int16_t BitmapSize, float ZoomFactor) {
  // The same operations in double. Each of them rounds once at most (the
  // division by 4 is exact), so the extended and the double results both lie
  // within 2^-50 of (|product| + |sum|) of the exact value. Rounding to an
  // integer is monotonic: when both ends of that interval round alike, so
  // does the extended result.
  const double size = BitmapSize;
  const double zoom = ZoomFactor;
  const double half = size / 2;
  const double rowProduct = ((static_cast<double>(z.zr) + 0.5) / 4) * zoom * size;
  const double rowSum = rowProduct + half;
  const double columnProduct = (static_cast<double>(z.zi) / 4) * zoom * size;
  const double columnSum = columnProduct + half;
  std::int32_t rowFromTop = 0;
  std::int32_t column = 0;
  if (RoundsSurely(rowSum, (std::fabs(rowProduct) + std::fabs(rowSum)) * kSlack, rowFromTop) &&
      RoundsSurely(columnSum, (std::fabs(columnProduct) + std::fabs(columnSum)) * kSlack, column)) {
    return {static_cast<std::int16_t>(column),
            Checked16(BitmapSize - rowFromTop, places::kPixelRowSubtract)};
  }
  return PixelFor(z, BitmapSize, ZoomFactor);
}

}  // namespace nebula
