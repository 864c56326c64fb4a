// The orbit room's vector kernels (see kernel_builds.h), and the states they
// step: the lanes of OrbitLanes and the groups of quick escapes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "render/orbit/kernel_builds.h"

namespace nebula {

struct PointBatch;

// Lanes in groups of four: four doubles per vector. Several groups give the
// processor independent chains of steps to overlap.
inline constexpr std::size_t kLaneWidth = 4;
inline constexpr std::size_t kLaneGroups = 4;
inline constexpr std::size_t kLanes = kLaneWidth * kLaneGroups;
// Rows of states kept per lane: an orbit that ends within them is plotted
// from them.
inline constexpr std::size_t kLaneRows = 2048;

// Every lane's orbit, one array per quantity (singles held as doubles), and
// the last kLaneRows states of every lane, a row per pass.
struct alignas(64) LaneStates {
  double zr[kLanes];
  double zi[kLanes];
  double cr[kLanes];
  double ci[kLanes];
  double n[kLanes];
  std::int64_t savedR[kLanes];  // the cycle finder's saved state, as bits
  std::int64_t savedI[kLanes];
  std::int64_t length[kLanes];
  std::int64_t power[kLanes];
  std::int64_t active[kLanes];  // -1 while the lane traces a point
  std::int64_t slow[kLanes];    // -1 when its pass was not a plain one
  double trapR[kLanes];         // the lane's trap disk
  double trapI[kLanes];
  double trapRadiusSquared[kLanes];
  float rowsR[kLaneRows][kLanes];
  float rowsI[kLaneRows][kLanes];
  std::array<PointBatch*, kLanes> batch{};
  std::array<std::size_t, kLanes> point{};
  std::array<std::int64_t, kLanes> start{};  // the lane's first pass
};

// One pass for every lane whose pass is a plain one: the loop goes on, the
// double shortcut proves both parts of the step, the point stays bounded,
// closes no cycle and stays out of its trap disk. Marks the other busy lanes
// slow, leaving them as they were, and returns whether there are any. Every
// busy lane's new state goes into `row` of the kept states.
bool PlainPasses(KernelBuild build, LaneStates& s, std::size_t row, float Nmax);

// The steps tried at the start of every sample point by quick escapes.
inline constexpr std::size_t kQuickSteps = 8;

struct QuickGroup {
  float zr[kQuickSteps][kLaneWidth];
  float zi[kQuickSteps][kLaneWidth];
  std::int64_t escapedAt[kLaneWidth];  // the step after which the point escapes; 0 when unsure
  std::int64_t made[kLaneWidth];       // steps computed for it
};

// The first steps of four orbits of one cr. A lane stays open while every
// step is proven and surely keeps the point inside; it is done when a proven
// step surely takes it out.
void QuickEscapeGroup(KernelBuild build, double cr, const double* ci, QuickGroup& group);

}  // namespace nebula
