#include "render/orbit/quick_escapes.h"

#include <algorithm>
#include <vector>

#include "render/orbit/orbit_shortcuts.h"
#include "render/orbit/trace_orbit.h"
#include "render/orbit/vector4.h"
#include "render/orbit/vector_step.h"

namespace nebula {

namespace {

using vector4::Doubles;
using vector4::kWidth;
using vector4::Load;
using vector4::Longs;
using vector4::ProvenStep;
using vector4::StepFour;
using vector4::Store;

struct QuickGroup {
  float zr[kQuickSteps][kWidth];
  float zi[kQuickSteps][kWidth];
  std::int64_t escapedAt[kWidth];  // the step after which the point escapes; 0 when unsure
  std::int64_t made[kWidth];       // steps computed for it
};

// The first steps of four orbits of one cr. A lane stays open while every
// step is proven and surely keeps the point inside; it is done when a proven
// step surely takes it out. Made for AVX2 where the processor has it: the
// same operations on wider vectors, so the same results.
[[gnu::target_clones("avx2", "default")]] void TraceGroup(double cr, const double* ci,
                                                          QuickGroup& group) {
  const Doubles cReal = Doubles{} + cr;
  Doubles cImag;
  Load(cImag, ci);
  Doubles zr = cReal;
  Doubles zi = cImag;
  Longs open = Longs{} - 1;
  Longs escapedAt{};
  Longs made{};
  for (std::size_t k = 0; k < kQuickSteps; ++k) {
    ProvenStep step;
    StepFour(zr, zi, cReal, cImag, step);
    Store(step.nr, group.zr[k]);
    Store(step.ni, group.zi[k]);
    made -= open;
    const Doubles quick = step.nrd * step.nrd + step.nid * step.nid;
    const Longs out = step.proven & (quick >= kEscapeAbove) & (quick < kRootFarFromOverflow);
    escapedAt = (open & out) ? Longs{} + static_cast<std::int64_t>(k + 1) : escapedAt;
    open &= step.proven & (quick < kEscapeBelow);
    std::int64_t any = 0;
    for (std::size_t i = 0; i < kWidth; ++i) any |= open[i];
    if (any == 0) break;
    zr = step.nrd;
    zi = step.nid;
  }
  Store(escapedAt, group.escapedAt);
  Store(made, group.made);
}

}  // namespace

std::uint64_t TraceQuickEscapes(TestBatch& batch, float Nmax, float keepClass) {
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
  for (std::size_t g = 0; g < count; g += kWidth) {
    const std::size_t lanes = std::min(kWidth, count - g);
    double ci[kWidth];
    for (std::size_t i = 0; i < kWidth; ++i) ci[i] = batch.CImags[g + std::min(i, lanes - 1)];
    QuickGroup group;
    TraceGroup(batch.CReal, ci, group);
    for (std::size_t i = 0; i < lanes; ++i) {
      const auto point = static_cast<std::uint32_t>(g + i);
      steps += static_cast<std::uint64_t>(group.made[i]);
      const std::int64_t at = group.escapedAt[i];
      if (at == 0) {
        left.push_back(point);
        continue;
      }
      TestOutcome& outcome = batch.outcomes[point];
      outcome.OrbitClass = static_cast<float>(at) == Nmax ? kInsideOrbit : kOutsideOrbit;
      if (outcome.OrbitClass != keepClass) continue;
      outcome.kept = true;
      outcome.first = static_cast<std::uint32_t>(batch.kept.size());
      outcome.count = static_cast<std::uint32_t>(at);
      for (std::int64_t k = 0; k < at; ++k) {
        batch.kept.push_back(State{group.zr[k][i], group.zi[k][i]});
      }
    }
  }
  return steps;
}

}  // namespace nebula
