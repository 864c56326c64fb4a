// The first steps of a batch's orbits, sixteen points at a time, before any
// lane takes them up. Most sample points escape within a few steps; those
// whose steps the double shortcut proves, and whose escape is certain, are
// done here at a fraction of what a lane's start and end cost. Most of those
// escape at their first step, far out where their one point leaves nothing
// in the image: such points need not join a batch at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "render/orbit/kernel_builds.h"
#include "render/orbit/point_batch.h"
#include "render/orbit/trap_disks.h"

namespace nebula {

// Sets the outcomes of the points of `batch` that surely escape within
// kQuickSteps steps, keeping their states when their class is `keepClass`,
// and lists every other point in the batch's `traced`, in order. Returns the
// orbit steps computed, those of the batch's unseen escapes included.
// With `traps`, where the lanes take trap disks, each point's disk is made
// here: a point whose state after the quick steps lies in it is bounded for
// ever and done (unless the count stalls, which the lanes report), and the
// disk of every point left to the lanes is appended to `traps`, in order.
std::uint64_t TraceQuickEscapes(PointBatch& batch, float Nmax, float keepClass,
                                KernelBuild kernels, std::vector<TrapDisk>* traps = nullptr);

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
