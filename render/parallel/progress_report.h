// Tells the progress callback, at most every interval, how far the
// committed chunks reach in sample points.
#pragma once

#include <chrono>
#include <cstdint>

#include "render/parallel/chunk_plan.h"

namespace nebula {

class ProgressReport {
 public:
  ProgressReport(const SamplingGrid& grid, const ChunkPlan& plan, const SamplerOptions& options);

  // The first report, before the sampling.
  void Begin();
  void Tell(std::int64_t committed, std::chrono::steady_clock::time_point now);

 private:
  const ChunkPlan& plan_;
  const SamplerOptions& options_;
  std::int64_t pointsPerPass_ = 0;
  std::int64_t pointsTotal_ = 0;
  std::chrono::steady_clock::time_point last_;
};

}  // namespace nebula
