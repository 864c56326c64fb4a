#include "render/orbit/quick_escapes.h"

#include <algorithm>
#include <vector>

#include "render/orbit/exact_step.h"
#include "render/orbit/lane_kernels.h"

namespace nebula {

std::uint64_t TraceQuickEscapes(PointBatch& batch, float Nmax, float keepClass,
                                KernelBuild kernels) {
  std::vector<std::uint32_t>& left = batch.traced;
  left.clear();
  const std::size_t count = batch.CImags.size();
  // Step k is made while Nmax > k - 1: with Nmax at least kQuickSteps,
  // every one of the first steps is.
  if (!(Nmax >= static_cast<float>(kQuickSteps))) {
    for (std::size_t i = 0; i < count; ++i) left.push_back(static_cast<std::uint32_t>(i));
    return 0;
  }
  std::uint64_t steps = 0;
  for (std::size_t g = 0; g < count; g += kQuickPoints) {
    const std::size_t lanes = std::min(kQuickPoints, count - g);
    double ci[kQuickPoints];
    for (std::size_t i = 0; i < kQuickPoints; ++i) ci[i] = batch.CImags[g + std::min(i, lanes - 1)];
    QuickGroup group;
    QuickEscapeGroup(kernels, batch.CReal, ci, group);
    for (std::size_t i = 0; i < lanes; ++i) {
      const auto point = static_cast<std::uint32_t>(g + i);
      steps += static_cast<std::uint64_t>(group.made[i]);
      const std::int64_t at = group.escapedAt[i];
      if (at == 0) {
        left.push_back(point);
        continue;
      }
      PointOutcome& outcome = batch.outcomes[point];
      outcome.OrbitClass = static_cast<float>(at) == Nmax ? kInsideOrbit : kOutsideOrbit;
      if (outcome.OrbitClass != keepClass) continue;
      outcome.kept = true;
      outcome.first = static_cast<std::uint32_t>(batch.kept.size());
      outcome.count = static_cast<std::uint32_t>(at);
      batch.kept.resize(outcome.first + outcome.count);
      State* kept = batch.kept.data() + outcome.first;
      for (std::int64_t k = 0; k < at; ++k) kept[k] = State{group.zr[k][i], group.zi[k][i]};
    }
  }
  return steps;
}

}  // namespace nebula
