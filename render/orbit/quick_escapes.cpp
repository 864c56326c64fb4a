#include "render/orbit/quick_escapes.h"

#include <algorithm>
#include <array>
#include <numeric>
#include <vector>

#include "render/orbit/exact_step.h"
#include "render/orbit/lane_kernels.h"

namespace nebula {

namespace {

// What an escape after step `at` means, worked out once for every step a
// group can end at: index 0 stands for a point left to the lanes, whose
// outcome keeps its starting class.
struct EscapeClasses {
  EscapeClasses(float Nmax, float keepClass) {
    classOf[0] = PointOutcome{}.OrbitClass;
    kept[0] = false;
    for (std::size_t at = 1; at <= kQuickSteps; ++at) {
      classOf[at] = static_cast<float>(at) == Nmax ? kInsideOrbit : kOutsideOrbit;
      kept[at] = classOf[at] == keepClass;
    }
  }

  std::array<float, kQuickSteps + 1> classOf;
  std::array<bool, kQuickSteps + 1> kept;
};

}  // namespace

std::uint64_t TraceQuickEscapes(PointBatch& batch, float Nmax, float keepClass,
                                KernelBuild kernels) {
  std::vector<std::uint32_t>& left = batch.traced;
  const std::size_t count = batch.CImags.size();
  // Room for every point; cut back to those left at the end.
  left.resize(count);
  // Step k is made while Nmax > k - 1: with Nmax at least kQuickSteps,
  // every one of the first steps is.
  if (!(Nmax >= static_cast<float>(kQuickSteps))) {
    std::iota(left.begin(), left.end(), std::uint32_t{0});
    return 0;
  }
  const EscapeClasses classes(Nmax, keepClass);
  std::uint32_t* next = left.data();
  std::uint64_t steps = 0;
  for (std::size_t g = 0; g < count; g += kQuickPoints) {
    const std::size_t lanes = std::min(kQuickPoints, count - g);
    double ci[kQuickPoints];
    for (std::size_t i = 0; i < kQuickPoints; ++i) ci[i] = batch.CImags[g + std::min(i, lanes - 1)];
    QuickGroup group;
    QuickEscapeGroup(kernels, batch.CReal, ci, group);
    // The group's kept states take one stretch of the batch's list.
    std::size_t states = 0;
    for (std::size_t i = 0; i < lanes; ++i) {
      const auto at = static_cast<std::size_t>(group.escapedAt[i]);
      steps += static_cast<std::uint64_t>(group.made[i]);
      // Written for every point, kept for those left to the lanes.
      *next = static_cast<std::uint32_t>(g + i);
      next += at == 0 ? 1 : 0;
      batch.outcomes[g + i].OrbitClass = classes.classOf[at];
      if (classes.kept[at]) states += at;
    }
    if (states == 0) continue;
    auto first = static_cast<std::uint32_t>(batch.kept.size());
    batch.kept.resize(first + states);
    State* kept = batch.kept.data();
    for (std::size_t i = 0; i < lanes; ++i) {
      const auto at = static_cast<std::size_t>(group.escapedAt[i]);
      if (!classes.kept[at]) continue;
      PointOutcome& outcome = batch.outcomes[g + i];
      outcome.kept = true;
      outcome.first = first;
      outcome.count = static_cast<std::uint32_t>(at);
      for (std::size_t k = 0; k < at; ++k) kept[first + k] = State{group.zr[k][i], group.zi[k][i]};
      first += static_cast<std::uint32_t>(at);
    }
  }
  left.resize(static_cast<std::size_t>(next - left.data()));
  return steps;
}

}  // namespace nebula
