// The progress of one render as the status line shows it: the forecast of
// its work, made on threads of its own once the render has run for a quarter
// of a second (so that a short render is neither held up by it nor shares its
// cores with it), and the time-left estimate fed from it once it is there.
// The caller brings the clock.
#pragma once

#include <atomic>
#include <cstdint>
#include <future>
#include <optional>
#include <vector>

#include "render/render_params.h"
#include "render/sampling_grid.h"
#include "render/time_left.h"
#include "render/work_forecast.h"

namespace nebula {

class RenderProgress {
 public:
  // The forecast will take a few threads beside the render's `threads`.
  RenderProgress(const SamplingGrid& grid, const RenderParams& params, unsigned threads)
      : grid_(grid), params_(params), threads_(threads) {}
  // Stops the forecast if it still runs, and waits for it.
  ~RenderProgress();
  RenderProgress(const RenderProgress&) = delete;
  RenderProgress& operator=(const RenderProgress&) = delete;

  // `seconds` on the render's clock, the orbit steps made so far, the sample
  // points committed (as the sampler counts them) and the processor seconds
  // of the process (negative: none).
  void Add(double seconds, std::uint64_t steps, std::int64_t points, double processorSeconds = -1);
  std::optional<double> SecondsLeft() const;
  // Null until the forecast is there (for benchmarks).
  const WorkForecast* Forecast() const { return forecast_ ? &*forecast_ : nullptr; }

 private:
  struct Sample {
    double seconds;
    std::uint64_t steps;
    std::int64_t points;
    double processorSeconds;
  };
  void Feed(const Sample& sample);
  void StartForecast();

  const SamplingGrid grid_;
  const RenderParams params_;
  const unsigned threads_;
  std::atomic<bool> stop_{false};
  std::future<WorkForecast> pending_;
  std::optional<WorkForecast> forecast_;
  std::optional<TimeLeftEstimate> estimate_;
  std::vector<Sample> early_;  // taken before the forecast was there
};

}  // namespace nebula
