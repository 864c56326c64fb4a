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

// How far a copy of seen points went: the values it took, the points it
// copied of them.
struct SeenCopy {
  std::size_t taken = 0;
  std::size_t copied = 0;
};

// Values told at once along a run of them (see CopySeenPoints).
inline constexpr std::size_t kSeenBlock = 32;

// Copies the values ci[0, count) of sample points (cr, ci) to `out`, in
// order, but for the unseen escapes, whose orbit steps it adds to `steps`,
// until `out` holds `room` points: the values after the last one copied
// then are not taken, and their steps not added. `first` is the place of
// ci[0] along its run of values. A run copied in pieces leaves out the same
// points as in one copy when each piece ends where its room fills, at a
// multiple of kSeenBlock along the run, or at the run's end. `out` may be
// `ci` itself.
SeenCopy CopySeenPoints(const UnseenEscapes& unseen, float cr, const float* ci, std::size_t count,
                        std::size_t first, float* out, std::size_t room, std::uint64_t& steps,
                        KernelBuild kernels);

}  // namespace nebula
