// The sampling grid of a render: two counted loops over single-precision
// running sums (cr outside, ci inside) and the rectangle that an outside-orbit
// render skips. Kept apart from the tracing so the grid can be counted alone.
#pragma once

#include <cstdint>

#include "render/orbit/arithmetic.h"
#include "render/render_params.h"
#include "render/render_places.h"

namespace nebula {

// A counted loop: start, limit and step are captured as singles on entry.
struct CountedLoop {
  float start = 0;
  float limit = 0;
  float step = 0;

  // Tested before every pass, the first included.
  bool Continues(float variable) const { return step >= 0 ? variable <= limit : variable >= limit; }
  // The running sum after a pass, rounded to single. A sum that no longer
  // changes (a step of 0, or one too small for the values it is added to)
  // would repeat the same pass for ever: "Illegal function call" stops the
  // loop right there, after every pass before it.
  float Next(float variable, Place where) const {
    const float next =
        StoreSingle(static_cast<Extended>(variable) + static_cast<Extended>(step), where);
    if (next == variable) RaiseRuntimeError(ErrorCode::IllegalFunctionCall, places::kLoopStalls);
    return next;
  }
};

// The passes the loop makes; up to the pass whose step would fail (or stall),
// if one does.
std::int64_t CountPasses(const CountedLoop& loop, Place where);

struct SamplingGrid {
  CountedLoop outer;    // cr from -SampleScale to SampleScale
  CountedLoop inner;    // ci from 0 to SampleScale
  bool skipsRectangle;  // outside-orbit renders skip the main body
};

// GridStep = sqrt(Nmax) * StepFact / BitmapSize^2, evaluated in that order and
// stored as a single; "Illegal function call" for a negative Nmax.
float ComputeGridStep(float Nmax, float StepFact, std::int16_t BitmapSize);

SamplingGrid GridFor(const RenderParams& params, float GridStep);

// The rectangle -0.45 < cr < 0.23, ci < 0.44 (single constants, strict tests).
inline bool InSkipRectangle(float cr, float ci) {
  return -0.45f < cr && cr < 0.23f && ci < 0.44f;
}

// Calls visit(cr, ci) for every sample point that gets a test trace, in the
// sampling order. `visit` may throw to stop.
template <typename Visit>
void ForEachSamplePoint(const SamplingGrid& grid, Visit&& visit) {
  for (float cr = grid.outer.start; grid.outer.Continues(cr);) {
    for (float ci = grid.inner.start; grid.inner.Continues(ci);) {
      if (!(grid.skipsRectangle && InSkipRectangle(cr, ci))) visit(cr, ci);
      ci = grid.inner.Next(ci, places::kInnerLoop);
    }
    cr = grid.outer.Next(cr, places::kOuterLoop);
  }
}

struct GridCounts {
  std::int64_t crValues = 0;
  std::int64_t ciValues = 0;  // per value of cr
  std::int64_t points = 0;
  std::int64_t skipped = 0;
  std::int64_t traced = 0;
};

// Walks the grid without tracing anything.
GridCounts CountGrid(const SamplingGrid& grid);

}  // namespace nebula
