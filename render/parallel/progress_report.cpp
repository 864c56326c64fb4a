/*
 * Turns the number of committed chunks into sample points for the callback, measuring the interval
 * from Begin onwards.
 */
#include "render/parallel/progress_report.h"

#include <algorithm>

#include "render/render_places.h"

namespace nebula {

ProgressReport::ProgressReport(const SamplingGrid& grid, const ChunkPlan& plan,
                               const SamplerOptions& options)
    : plan_(plan), options_(options) {
  if (!options_.progress) return;
  pointsPerPass_ = CountPasses(grid.inner, places::kInnerLoop);
  pointsTotal_ = CountPasses(grid.outer, places::kOuterLoop) * pointsPerPass_;
}

void ProgressReport::Begin() {
  if (!options_.progress) return;
  options_.progress(0, pointsTotal_);
  last_ = std::chrono::steady_clock::now();
}

void ProgressReport::Tell(std::int64_t committed, std::chrono::steady_clock::time_point now) {
  // At 100 ms, a call 60 ms after the last report is dropped and leaves last_ alone; one at 100 ms
  // reports.
  if (!options_.progress || now - last_ < options_.progressInterval) return;
  last_ = now;
  const std::int64_t done = plan_.PointsBefore(committed, pointsPerPass_);
  // Capped, so the callback never hears of more points than the total.
  options_.progress(std::min(done, pointsTotal_), pointsTotal_);
}

}  // namespace nebula
