#include "render/hits/plot_orbit.h"

#include "bitmap/bitmap_file.h"
#include "console/break_flag.h"
#include "render/hits/pixel_mapping.h"
#include "render/orbit/exact_step.h"

namespace nebula {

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
  if (TraceMode != "P") return FollowOrbit(CReal, CImag, Nmax, [](OrbitPoint) {});
  return FollowOrbit(CReal, CImag, Nmax, [&](OrbitPoint z) {
    PlotPoint(z, bitmap, BitmapSize, ZoomFactor);
  });
}

}  // namespace nebula
