// The geometry of a square image of BitmapSize pixels a side, derived once
// from the size: how its pixel area lies in the file, and the pairs of
// columns that the mirror makes of each row. Pure arithmetic.
#pragma once

#include <cstdint>

#include "bitmap/bmp_layout.h"

namespace nebula {

struct ImageGeometry {
  explicit ImageGeometry(std::int16_t BitmapSize)
      : size(BitmapSize),
        stride(RowStride(BitmapSize)),
        area(PixelAreaSize(BitmapSize, BitmapSize)),
        pairsPerRow((BitmapSize + 1) / 2),
        mirrorSum(BitmapSize + 1),
        centreColumn(MiddleColumn(BitmapSize)),
        centreMirror(static_cast<std::int16_t>(mirrorSum - centreColumn)) {}

  std::int16_t size;         // BitmapSize: the width and the height
  std::int64_t stride;       // bytes per stored row, padding included
  std::int64_t area;         // bytes of the pixel area; 0 for a size below 1
  std::int32_t pairsPerRow;  // the left columns: up to their mirror, an odd size's middle one too
  std::int32_t mirrorSum;    // a column plus its mirror column
  // R(BitmapSize / 2), the column of the points with zi = 0, and its mirror:
  // the one pair whose counts depend on the order of hits, unless the two
  // are one column.
  std::int16_t centreColumn;
  std::int16_t centreMirror;

  std::int16_t MirrorOf(std::int16_t column) const {
    return static_cast<std::int16_t>(mirrorSum - column);
  }
  // The byte of pixel (column, row), both from 1, in the pixel area.
  std::int64_t OffsetOf(std::int64_t column, std::int64_t row) const {
    return (row - 1) * stride + (column - 1);
  }
  // The memory of one count per pixel pair.
  std::int64_t PairArea() const { return size < 1 ? 0 : std::int64_t{pairsPerRow} * size; }

 private:
  // Half the size rounded to an integer, a half to the even neighbour.
  static std::int16_t MiddleColumn(std::int16_t BitmapSize) {
    if (BitmapSize % 2 == 0) return static_cast<std::int16_t>(BitmapSize / 2);
    const int below = (BitmapSize - 1) / 2;
    return static_cast<std::int16_t>(below % 2 == 0 ? below : below + 1);
  }
};

}  // namespace nebula
