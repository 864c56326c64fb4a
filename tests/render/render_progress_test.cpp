#include "render/render_progress.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace nebula {
namespace {

SamplingGrid GridOf(const RenderParams& params) {
  return GridFor(params, ComputeGridStep(params.Nmax, params.StepFact, params.BitmapSize));
}

// The forecast starts a quarter of a second into the render; samples taken
// before it is there count once it is, however late it comes.
TEST(RenderProgress, EstimatesOnceTheForecastIsThereFromEverySample) {
  const RenderParams params{1000, 200, "", 1024, 1.5f, 2, 0};
  RenderProgress progress(GridOf(params), params, 4);
  const std::int64_t points = CountGrid(GridOf(params)).points;
  progress.Add(0, 0, 0);
  progress.Add(0.1, 100, points / 40);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  progress.Add(0.2, 200, points / 20);
  EXPECT_EQ(progress.Forecast(), nullptr);  // not started yet: the render may end soon
  progress.Add(1, 1000, points / 4);
  for (int i = 0; i < 1000 && progress.Forecast() == nullptr; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    progress.Add(1, 1000, points / 4);
  }
  ASSERT_NE(progress.Forecast(), nullptr);
  EXPECT_GT(progress.Forecast()->Total(), 0);
  ASSERT_TRUE(progress.SecondsLeft());
  EXPECT_GT(*progress.SecondsLeft(), 0);
}

// A render that ends (or breaks) first does not wait for the forecast.
TEST(RenderProgress, StopsALongForecastWhenTheRenderEnds) {
  const RenderParams params{100000, 0.5f, "", 1024, 1.5f, 2, 1};
  const auto start = std::chrono::steady_clock::now();
  {
    RenderProgress progress(GridOf(params), params, 4);
    progress.Add(0, 0, 0);
    progress.Add(1, 0, 0);
    EXPECT_FALSE(progress.SecondsLeft());
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

}  // namespace
}  // namespace nebula
