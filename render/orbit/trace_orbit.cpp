#include "render/orbit/trace_orbit.h"

#include "bitmap/bitmap_file.h"
#include "console/break_flag.h"
#include "render/render_places.h"

namespace nebula {

OrbitPoint OrbitStep(OrbitPoint z, float CReal, float CImag, float& modulus) {
  const Extended zr = z.zr;
  const Extended zi = z.zi;
  const float nr =
      StoreSingle((Square(zr) - Square(zi)) + static_cast<Extended>(CReal), places::kOrbitReal);
  const float ni = StoreSingle((zr * 2) * zi + static_cast<Extended>(CImag), places::kOrbitImag);
  // The modulus is taken from the stored nr and ni, not from their extended values.
  const Extended sum = Square(static_cast<Extended>(nr)) + Square(static_cast<Extended>(ni));
  modulus = StoreSingle(SquareRoot(sum, places::kOrbitModulus), places::kOrbitModulus);
  return {nr, ni};
}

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

namespace {

// One orbit point into the image: read its count, add one up to 255, write it
// back inside the border and into the mirror column for zi other than 0.
void PlotPoint(OrbitPoint z, BitmapFile& bitmap, std::int16_t BitmapSize, float ZoomFactor) {
  const PixelPosition pixel = PixelFor(z, BitmapSize, ZoomFactor);
  const auto column = static_cast<float>(pixel.column);
  const auto row = static_cast<float>(pixel.row);
  float value = bitmap.ReadPixel(BitmapSize, BitmapSize, column, row);
  CheckBreak();
  value = value + 1;
  if (value > 255) value = 255;
  if (!IsWritable(pixel, BitmapSize)) return;
  bitmap.WritePixel(BitmapSize, column, row, value);
  if (z.zi != 0) {
    CheckBreak();
    const auto mirror = static_cast<float>(MirrorColumn(pixel.column, BitmapSize));
    bitmap.WritePixel(BitmapSize, mirror, row, value);
  }
}

}  // namespace

float TraceOrbit(float CReal, float CImag, std::string_view TraceMode, float Nmax,
                 BitmapFile& bitmap, std::int16_t BitmapSize, float ZoomFactor) {
  const bool plot = TraceMode == "P";
  float n = 0;
  float r = 0;
  OrbitPoint z{CReal, CImag};
  while (Nmax > n && r < 2) {
    CheckBreak();
    const float next = StoreSingle(static_cast<Extended>(n) + 1, places::kOrbitCount);
    // Past 2^24 the single count stops advancing and the loop would never end.
    if (next == n) RaiseRuntimeError(ErrorCode::Overflow, places::kOrbitCount);
    n = next;
    z = OrbitStep(z, CReal, CImag, r);
    if (plot) PlotPoint(z, bitmap, BitmapSize, ZoomFactor);
  }
  return n == Nmax ? kInsideOrbit : kOutsideOrbit;
}

}  // namespace nebula
