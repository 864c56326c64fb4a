// A forecast of a render's work, in orbit steps as the tracer counts them,
// made before the render from the test and plot traces of a sparse subset of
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

class WorkForecast {
 public:
  WorkForecast() = default;  // an empty grid, or nothing known
  // `blockWork` holds the forecast steps of each block of `passesPerBlock`
  // passes of the outer loop, each pass of `pointsPerPass` points.
  WorkForecast(std::int64_t pointsPerPass, std::int64_t passesPerBlock,
               const std::vector<double>& blockWork, std::int64_t passes);

  // The forecast steps of the first `points` sample points in sampling order,
  // counted as the sampler counts its progress (skipped points included).
  double Before(std::int64_t points) const;
  double Total() const { return blockEnds_.empty() ? 0.0 : blockEnds_.back(); }

 private:
  std::int64_t pointsPerPass_ = 0;
  std::int64_t passesPerBlock_ = 1;
  std::int64_t passes_ = 0;
  std::vector<double> blockEnds_;  // the forecast steps up to the end of each block
};

// The sample points that the sparse traces take, about: few enough to cost a
// small share of any grid that takes long enough for a forecast to matter.
inline constexpr std::int64_t kForecastPoints = 250000;
// Every stride-th value of cr and of ci at least: at most 1/64 of the points.
inline constexpr std::int64_t kLeastForecastStride = 8;

// Traces every stride-th value of cr and of ci on `threads` threads. Gives up
// with what it has when `stop` is raised; a failing trace only ends its own
// value of cr (the render reports it).
WorkForecast ForecastWork(const SamplingGrid& grid, const RenderParams& params, unsigned threads,
                          const std::atomic<bool>* stop);

}  // namespace nebula
