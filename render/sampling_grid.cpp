/*
 * Works out the grid step, builds the cr and ci loops from it and counts their passes by stepping
 * the same single-precision sums that the sampler steps, so rounding gives the same counts.
 */
#include "render/sampling_grid.h"

namespace nebula {

// A pass is counted before its step is taken, so one whose step fails still counts; the error ends
// the count and goes no further.
std::int64_t CountPasses(const CountedLoop& loop, Place where) {
  std::int64_t passes = 0;
  try {
    for (float v = loop.start; loop.Continues(v); v = loop.Next(v, where)) ++passes;
  } catch (const RuntimeError&) {
  }
  return passes;
}

// With Nmax 10000, StepFact 10 and BitmapSize 1024 this is 100 * 10 / 1048576, about 0.00095.
float ComputeGridStep(float Nmax, float StepFact, std::int16_t BitmapSize) {
  const Extended root = SquareRoot(Nmax, places::kGridStepRoot);
  const Extended product = root * static_cast<Extended>(StepFact);
  const Extended quotient =
      Divide(product, Square(static_cast<Extended>(BitmapSize)), places::kGridStepQuotient);
  return StoreSingle(quotient, places::kGridStepQuotient);
}

SamplingGrid GridFor(const RenderParams& params, float GridStep) {
  SamplingGrid grid;
  grid.outer = {StoreSingle(-static_cast<Extended>(params.SampleScale), places::kOuterLoop),
                params.SampleScale, GridStep};
  grid.inner = {0.0f, params.SampleScale, GridStep};
  grid.skipsRectangle = params.OrbitMode == 1.0f;
  return grid;
}

// Unlike CountPasses, this lets the error of a failing step through to the caller.
GridCounts CountGrid(const SamplingGrid& grid) {
  GridCounts counts;
  for (float cr = grid.outer.start; grid.outer.Continues(cr);) {
    ++counts.crValues;
    std::int64_t ciValues = 0;
    for (float ci = grid.inner.start; grid.inner.Continues(ci);) {
      ++ciValues;
      ++counts.points;
      if (grid.skipsRectangle && InSkipRectangle(cr, ci)) {
        ++counts.skipped;
      } else {
        ++counts.traced;
      }
      ci = grid.inner.Next(ci, places::kInnerLoop);
    }
    counts.ciValues = ciValues;
    cr = grid.outer.Next(cr, places::kOuterLoop);
  }
  return counts;
}

}  // namespace nebula
