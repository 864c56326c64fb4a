// The first steps of a batch's orbits, sixteen points at a time, before any
// lane takes them up. Most sample points escape within a few steps; those
// whose steps the double shortcut proves, and whose escape is certain, are
// done here at a fraction of what a lane's start and end cost.
#pragma once

#include <cstddef>
#include <cstdint>

#include "render/orbit/kernel_builds.h"
#include "render/orbit/point_batch.h"

namespace nebula {

// Sets the outcomes of the points of `batch` that surely escape within
// kQuickSteps steps, keeping their states when their class is `keepClass`,
// and lists every other point in the batch's `traced`, in order. Returns the
// orbit steps computed.
std::uint64_t TraceQuickEscapes(PointBatch& batch, float Nmax, float keepClass,
                                KernelBuild kernels);

}  // namespace nebula
