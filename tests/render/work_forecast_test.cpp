#include "render/work_forecast.h"

#include <gtest/gtest.h>

#include "bitmap/bitmap_file.h"
#include "bitmap/file_fixture.h"
#include "render/parallel/parallel_sampler.h"

namespace nebula {
namespace {

// Three blocks of two passes of 10 points, the last block one pass short,
// and a weight of 2 steps a point.
TEST(WorkForecast, SpreadsEachBlockOverItsPassesAndPoints) {
  const WorkForecast forecast(10, 2, {100, 300, 50}, 5, 2);
  EXPECT_EQ(forecast.Total(), 450 + 2 * 50);
  EXPECT_EQ(forecast.Before(0), 0);
  EXPECT_EQ(forecast.Before(5), 25 + 2 * 5);     // half the first pass
  EXPECT_EQ(forecast.Before(20), 100 + 2 * 20);  // the first block
  EXPECT_EQ(forecast.Before(30), 250 + 2 * 30);  // half the second
  EXPECT_EQ(forecast.Before(45), 425 + 2 * 45);  // the last block has one pass
  EXPECT_EQ(forecast.Before(50), forecast.Total());
  EXPECT_EQ(forecast.Before(1000), forecast.Total());
  EXPECT_EQ(forecast.Done(7, 3), 7 + 2 * 3);
  EXPECT_EQ(WorkForecast().Before(10), 0);
  EXPECT_EQ(WorkForecast().Total(), 0);
}

RenderParams P(float Nmax, float StepFact, std::int16_t size, float scale, float mode) {
  return RenderParams{Nmax, StepFact, "", size, 1.5f, scale, mode};
}

// The forecast from every 8th value of cr and of ci comes near the steps that
// the render makes, for either class of orbit and a grid of negative steps.
TEST(WorkForecast, ComesNearTheStepsOfTheRender) {
  testing::TempDir directory;
  for (const RenderParams& params :
       {P(1000, 200, 1024, 2, 0), P(10000, 40, 1024, 2, 1), P(300, -100, 512, -2, 0)}) {
    const SamplingGrid grid =
        GridFor(params, ComputeGridStep(params.Nmax, params.StepFact, params.BitmapSize));
    const WorkForecast forecast = ForecastWork(grid, params, 4, nullptr);
    BitmapFile file;
    file.Create(directory / "render", params.BitmapSize, params.BitmapSize);
    SamplerStats stats;
    SamplerOptions options{4};
    options.stats = &stats;
    SampleInParallel(grid, params, file, options);
    // The whole grid as the sampler counts it.
    const std::int64_t points = CountGrid(grid).points;
    const double work = forecast.Done(stats.orbitSteps, points);
    EXPECT_NEAR(forecast.Total(), work, 0.3 * work) << params.Nmax << " " << params.StepFact;
    EXPECT_EQ(forecast.Before(points), forecast.Total());
    EXPECT_LT(forecast.Before(points / 2), forecast.Total());
  }
}

TEST(WorkForecast, StopsWhenAsked) {
  const std::atomic<bool> stop{true};
  const RenderParams params = P(100000, 1, 1024, 2, 0);
  const SamplingGrid grid =
      GridFor(params, ComputeGridStep(params.Nmax, params.StepFact, params.BitmapSize));
  EXPECT_EQ(ForecastWork(grid, params, 2, &stop).Total(), 0);
}

}  // namespace
}  // namespace nebula
