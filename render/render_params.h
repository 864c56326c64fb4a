// The seven values that the menu gathers for one image, in the order the
// render driver takes them.
#pragma once

#include <cstdint>
#include <string>

namespace nebula {

struct RenderParams {
  float Nmax = 0;          // iteration limit of an orbit (a real, not an integer)
  float StepFact = 0;      // step factor of the sampling grid
  std::string BitmapName;  // the image file without ".bmp"
  std::int16_t BitmapSize = 0;
  float ZoomFactor = 0;
  float SampleScale = 0;  // half-width of the sampled square of c values
  float OrbitMode = 0;    // 1.0 outside orbits (Buddhabrot), 0.0 inside (Mandelcloud)
  friend bool operator==(const RenderParams&, const RenderParams&) = default;
};

}  // namespace nebula
