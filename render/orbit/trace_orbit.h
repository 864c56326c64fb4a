// TraceOrbit: follows the orbit of c under z <- z^2 + c from z = c until it
// escapes (modulus 2 or more) or Nmax steps are made. In plot mode every orbit
// point adds one hit to the pixel under it, mirrored into the conjugate half.
#pragma once

#include <cstdint>
#include <string_view>

#include "render/orbit/arithmetic.h"

namespace nebula {

class BitmapFile;

inline constexpr float kOutsideOrbit = 1.0f;
inline constexpr float kInsideOrbit = 0.0f;

struct OrbitPoint {
  float zr = 0;
  float zi = 0;
};

// One step of the orbit, exactly as the arithmetic model says: the new point
// and, through `modulus`, its stored modulus r.
OrbitPoint OrbitStep(OrbitPoint z, float CReal, float CImag, float& modulus);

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

// TraceMode "P" plots into `bitmap`; any other text only classifies. Returns
// the OrbitClass: kOutsideOrbit or kInsideOrbit.
float TraceOrbit(float CReal, float CImag, std::string_view TraceMode, float Nmax,
                 BitmapFile& bitmap, std::int16_t BitmapSize, float ZoomFactor);

}  // namespace nebula
