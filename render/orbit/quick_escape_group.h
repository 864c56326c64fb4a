// The quick escapes' vector kernel (see kernel_builds.h): the first steps of
// a group of sample points of one cr, four chains of four points in turns.
#pragma once

#include <cstddef>
#include <cstdint>

#include "render/orbit/kernel_builds.h"
#include "render/orbit/lane_kernels.h"

namespace nebula {

// The steps tried at the start of every sample point by quick escapes.
inline constexpr std::size_t kQuickSteps = 16;
// Points of one quick escape group: as many as the lanes, so that their
// independent chains of steps overlap as the lanes' do.
inline constexpr std::size_t kQuickPoints = kLanes;

struct QuickGroup {
  float zr[kQuickSteps][kQuickPoints];
  float zi[kQuickSteps][kQuickPoints];
  std::int64_t escapedAt[kQuickPoints];  // the step after which the point escapes; 0 when unsure
  std::int64_t made[kQuickPoints];       // steps computed for it
};

// The first steps of kQuickPoints orbits of one cr. A point stays open while
// every step is proven and surely keeps it inside; it is done when a proven
// step surely takes it out.
void QuickEscapeGroup(KernelBuild build, double cr, const double* ci, QuickGroup& group);

}  // namespace nebula
