// A forecast of a render's work, in orbit steps as the tracer counts them,
// made as the render starts from the test and plot traces of a sparse subset of
// its sample points. The work per value of cr varies by orders of magnitude
// across the grid, so the share of the grid done says little about the share
// of the work done; this profile says how much each stretch of the sampling
// order is likely to cost.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "render/render_params.h"
#include "render/sampling_grid.h"

namespace nebula {

// The work is counted in orbit steps and, for every sample point, a weight
// of steps more: a point costs time beyond its steps (its batch, the plot of
// an orbit whose states were kept, its commit), and far out of the set, where
// orbits escape at once, that is most of the time.
class WorkForecast {
 public:
  WorkForecast() = default;  // an empty grid, or nothing known
  // `blockSteps` holds the forecast steps of each block of `passesPerBlock`
  // passes of the outer loop (the last may have fewer), each pass of
  // `pointsPerPass` points.
  WorkForecast(std::int64_t pointsPerPass, std::int64_t passesPerBlock,
               const std::vector<double>& blockSteps, std::int64_t passes, double pointWeight);

  // The forecast work of the first `points` sample points in sampling order,
  // counted as the sampler counts its progress (skipped points included).
  double Before(std::int64_t points) const;
  double Total() const { return Before(Points()); }
  std::int64_t Points() const { return passes_ * pointsPerPass_; }
  // The work of `steps` made and `points` done, in the same units.
  double Done(std::uint64_t steps, std::int64_t points) const {
    return static_cast<double>(steps) + pointWeight_ * static_cast<double>(points);
  }
  double PointWeight() const { return pointWeight_; }

 private:
  std::int64_t pointsPerPass_ = 0;
  std::int64_t passesPerBlock_ = 1;
  std::int64_t passes_ = 0;
  double pointWeight_ = 0;
  std::vector<double> blockEnds_;  // the forecast steps up to the end of each block
};

// The sample points that the sparse traces take, about: few enough to cost a
// small share of any grid that takes long enough for a forecast to matter.
inline constexpr std::int64_t kForecastPoints = 250000;
// Every stride-th value of cr and of ci at least: at most 1/64 of the points.
inline constexpr std::int64_t kLeastForecastStride = 8;
// The time a sample point takes beyond its orbit steps, in steps, as measured
// on the last tenth of renders that take seconds to minutes, where nearly
// every orbit escapes at once: more where escaping orbits are plotted.
inline constexpr double kPointWeightPlottingEscapes = 4.0;
inline constexpr double kPointWeight = 1.5;

// Traces every stride-th value of cr and of ci on `threads` threads. Gives up
// with what it has when `stop` is raised; a failing trace only ends its own
// value of cr (the render reports it).
WorkForecast ForecastWork(const SamplingGrid& grid, const RenderParams& params, unsigned threads,
                          const std::atomic<bool>* stop);

}  // namespace nebula
