// The sample points that need no trace at all: their orbit surely escapes
// at its first step (or, told for a whole block, its second), far out where
// its points leave nothing in the image. They are left out of the batches
// before the quick escapes, their steps counted.
#pragma once

#include <cstddef>
#include <cstdint>

#include "render/orbit/kernel_builds.h"

namespace nebula {

// A closed box of orbit points, [rLow, rHigh] x [iLow, iHigh]; the default
// one is empty.
struct OrbitPointBox {
  float rLow = 1;
  float rHigh = 0;
  float iLow = 1;
  float iHigh = 0;

  bool Holds(float zr, float zi) const {
    return zr >= rLow && zr <= rHigh && zi >= iLow && zi <= iHigh;
  }
};

// The sample points whose test trace is known without one: the orbit
// surely escapes at its first step (or, for whole blocks of points, at its
// second), so with Nmax above that step the class is outside; and either
// such orbits are not plotted, or each of their points lies in `mapped`,
// whose points the pixel mapping takes to a pixel without a failure, and
// outside `written`, which holds every point whose pixel is written. Their
// plot trace writes nothing.
struct UnseenEscapes {
  bool any = false;         // Nmax is above 1
  bool secondStep = false;  // Nmax is above 2
  bool plotted = false;     // outside orbits are plotted
  OrbitPointBox mapped;
  OrbitPointBox written;
};

// Copies the values ci[0, count) of sample points (cr, ci) to `out`, in
// order, but for the unseen escapes, whose orbit steps it adds to `steps`;
// returns how many it copied. `out` may be `ci` itself.
std::size_t CopySeenPoints(const UnseenEscapes& unseen, float cr, const float* ci,
                           std::size_t count, float* out, std::uint64_t& steps,
                           KernelBuild kernels);

}  // namespace nebula
