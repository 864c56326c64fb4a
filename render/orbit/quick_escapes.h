// The first steps of a batch's orbits, sixteen points at a time, before any
// lane takes them up. Most sample points escape within a few steps; those
// whose steps the double shortcut proves, and whose escape is certain, are
// done here at a fraction of what a lane's start and end cost. (Most of
// those escape at their first step, far out where their one point leaves
// nothing in the image: seen_points.h leaves them out of the batches.)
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
std::uint64_t TraceQuickEscapes(PointBatch& batch, float Nmax, float keepClass, KernelBuild kernels,
                                std::vector<TrapDisk>* traps = nullptr);

}  // namespace nebula
