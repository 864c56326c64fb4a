#include "render/work_forecast.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <system_error>

#include "console/runtime_error.h"
#include "render/hits/hit_record.h"
#include "render/hits/pixel_mapping.h"
#include "render/hits/record_orbits.h"
#include "render/orbit/orbit_lanes.h"
#include "render/orbit/point_batch.h"
#include "render/parallel/worker_thread.h"

namespace nebula {

WorkForecast::WorkForecast(std::int64_t pointsPerPass, std::int64_t passesPerBlock,
                           const std::vector<double>& blockSteps, std::int64_t passes,
                           double pointWeight)
    : pointsPerPass_(pointsPerPass),
      passesPerBlock_(std::max<std::int64_t>(passesPerBlock, 1)),
      passes_(passes),
      pointWeight_(pointWeight) {
  double sum = 0;
  for (const double steps : blockSteps) blockEnds_.push_back(sum += steps);
}

double WorkForecast::Before(std::int64_t points) const {
  if (blockEnds_.empty() || pointsPerPass_ <= 0 || points <= 0) return 0;
  points = std::min(points, passes_ * pointsPerPass_);
  const double weight = pointWeight_ * static_cast<double>(points);
  const std::int64_t pass = points / pointsPerPass_;
  const auto block = static_cast<std::size_t>(pass / passesPerBlock_);
  if (block >= blockEnds_.size()) return blockEnds_.back() + weight;
  // Spread evenly over the block's passes, and over each pass's points.
  const std::int64_t first = static_cast<std::int64_t>(block) * passesPerBlock_;
  const std::int64_t inBlock = std::min(passesPerBlock_, passes_ - first);
  const double start = block == 0 ? 0.0 : blockEnds_[block - 1];
  const double share =
      (static_cast<double>(pass - first) +
       static_cast<double>(points % pointsPerPass_) / static_cast<double>(pointsPerPass_)) /
      static_cast<double>(std::max<std::int64_t>(inBlock, 1));
  return start + (blockEnds_[block] - start) * std::min(share, 1.0) + weight;
}

namespace {

// Every stride-th value the loop takes, from the middle of the first stride
// on, as far as the loop goes without failing.
std::vector<float> EveryStrideth(const CountedLoop& loop, Place where, std::int64_t stride) {
  std::vector<float> values;
  try {
    std::int64_t index = 0;
    for (float v = loop.start; loop.Continues(v); v = loop.Next(v, where), ++index) {
      if (index % stride == stride / 2) values.push_back(v);
    }
  } catch (const RuntimeError&) {
  }
  return values;
}

// A thread's tracer for the forecast: its lanes and plot record are made once
// and serve every value of cr it traces.
class SparseTracer {
 public:
  SparseTracer(const RenderParams& params, const std::atomic<bool>* stop)
      : params_(params),
        settings_{params.Nmax, stop, nullptr, &steps_},
        pixels_{params.BitmapSize, params.ZoomFactor},
        lanes_(settings_, params.OrbitMode) {}

  // The orbit steps of the test traces of (cr, ci) for the listed values of
  // ci, and of the plot traces of those whose class is plotted.
  std::uint64_t StepsOf(float cr, const std::vector<float>& cis, bool skipsRectangle) {
    PointBatch batch;
    batch.CReal = cr;
    for (const float ci : cis) {
      if (!(skipsRectangle && InSkipRectangle(cr, ci))) batch.CImags.push_back(ci);
    }
    if (batch.CImags.empty()) return 0;
    const std::uint64_t before = steps_;
    try {
      lanes_.Add(batch);
      while (lanes_.Run() != nullptr) {
      }
      record_.Clear();
      PlotSamplePoints(batch, settings_, pixels_, params_.OrbitMode, record_);
    } catch (const RuntimeError&) {
      // The steps up to the failure stay counted.
    }
    return steps_ - before;
  }

 private:
  const RenderParams& params_;
  std::uint64_t steps_ = 0;
  OrbitSettings settings_;
  PixelMapping pixels_;
  OrbitLanes lanes_;
  HitRecord record_;
};

}  // namespace

WorkForecast ForecastWork(const SamplingGrid& grid, const RenderParams& params, unsigned threads,
                          const std::atomic<bool>* stop) {
  const std::int64_t pointsPerPass = CountPasses(grid.inner, places::kInnerLoop);
  const std::int64_t passes = CountPasses(grid.outer, places::kOuterLoop);
  const double points = static_cast<double>(pointsPerPass) * static_cast<double>(passes);
  if (points <= 0) return {};
  const auto stride = std::max(kLeastForecastStride,
                               static_cast<std::int64_t>(std::ceil(
                                   std::sqrt(points / static_cast<double>(kForecastPoints)))));
  const std::vector<float> crs = EveryStrideth(grid.outer, places::kOuterLoop, stride);
  const std::vector<float> cis = EveryStrideth(grid.inner, places::kInnerLoop, stride);
  // A pass of the outer loop shorter than a stride still has a first point.
  const std::vector<float> someCis =
      cis.empty() && pointsPerPass > 0 ? std::vector<float>{grid.inner.start} : cis;
  const double perSampledPoint = static_cast<double>(pointsPerPass) /
                                 static_cast<double>(std::max<std::size_t>(someCis.size(), 1));

  std::vector<double> blockWork(static_cast<std::size_t>((passes + stride - 1) / stride), 0.0);
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stopped{false};
  // The forecast only informs the status line: whatever stops one of its
  // threads (a break, memory running out) drops the forecast, never the render.
  const auto work = [&]() noexcept {
    try {
      SparseTracer tracer(params, stop);
      const auto asked = [&] { return stopped.load() || (stop != nullptr && stop->load()); };
      for (std::size_t i = next++; i < crs.size() && !asked(); i = next++) {
        const auto steps =
            static_cast<double>(tracer.StepsOf(crs[i], someCis, grid.skipsRectangle));
        const std::int64_t first = static_cast<std::int64_t>(i) * stride;
        const auto inBlock = static_cast<double>(std::min(stride, passes - first));
        blockWork[i] = steps * perSampledPoint * inBlock;
      }
    } catch (...) {
      stopped.store(true);
    }
  };
  {
    std::vector<WorkerThread> helpers;
    helpers.reserve(threads);
    for (unsigned t = 1; t < threads; ++t) {
      try {
        helpers.emplace_back(work);
      } catch (const std::system_error&) {
        break;  // the threads that did start share the work
      }
    }
    work();
  }
  // Part of a forecast would say the rest costs nothing.
  if (stopped.load() || (stop != nullptr && stop->load())) return {};
  // A block past the last listed value of cr (a failing step) is
  // forecast as its neighbour.
  for (std::size_t i = crs.size(); i < blockWork.size() && i > 0; ++i)
    blockWork[i] = blockWork[i - 1];
  const double pointWeight =
      params.OrbitMode == kOutsideOrbit ? kPointWeightPlottingEscapes : kPointWeight;
  return WorkForecast(pointsPerPass, stride, blockWork, passes, pointWeight);
}

}  // namespace nebula
