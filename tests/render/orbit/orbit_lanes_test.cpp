// The lanes' classes and failures against the exact tracer's, in both
// builds of the vector kernels.
#include "render/orbit/orbit_lanes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "bitmap/bitmap_file.h"
#include "bitmap/file_fixture.h"
#include "render/hits/plot_orbit.h"
#include "render/orbit/exact_step.h"
#include "render/kernel_build_test.h"

namespace nebula {
namespace {

using testing::TempDir;

class OrbitLanesTest : public testing::EachKernelBuild {};
NEBULA_IN_EACH_KERNEL_BUILD(OrbitLanesTest);

// Classes and failures over many scales of c, where the double shortcut must
// hand over to extended precision: near zero, near overflow, near escape.
TEST_P(OrbitLanesTest, ClassifiesLikeTheTracerAtEveryScale) {
  TempDir directory;
  BitmapFile file;
  file.Create(directory / "scales", 33, 33);
  std::mt19937 random(7);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  std::uniform_int_distribution<int> exponent(-40, 66);
  for (int i = 0; i < 20000; ++i) {
    const float scale = std::ldexp(1.0f, exponent(random));
    const float cr = unit(random) * (i % 3 == 0 ? scale : 2.0f);
    const float ci = unit(random) * (i % 3 == 1 ? scale : 2.0f);
    OrbitSettings settings{200};
    settings.kernels = Build();
    float fast = -1;
    float traced = -1;
    const auto fastError = testing::ErrorOf([&] { fast = ClassifyOrbit(cr, ci, settings); });
    const auto tracedError =
        testing::ErrorOf([&] { traced = TraceOrbit(cr, ci, "T", 200, file, 33, 1.5f); });
    ASSERT_EQ(fastError, tracedError) << cr << " " << ci;
    ASSERT_EQ(fast, traced) << cr << " " << ci;
  }
}

TEST_P(OrbitLanesTest, CountStallInACycleFailsLikeTheTracer) {
  TempDir directory;
  BitmapFile file;
  file.Create(directory / "stall", 33, 33);
  OrbitSettings settings{17000000.0f};
  settings.kernels = Build();
  const auto error = testing::ErrorOf([&] { ClassifyOrbit(0, 0, settings); });
  EXPECT_EQ(error, testing::ErrorOf([&] { TraceOrbit(0, 0, "T", settings.Nmax, file, 33, 1.5f); }));
  EXPECT_EQ(error, ErrorCode::Overflow);
  // 2^24 itself is reached: the cycle of c = 0 is inside.
  EXPECT_EQ(ClassifyOrbit(0, 0, OrbitSettings{16777216.0f, nullptr, nullptr, nullptr, Build()}), kInsideOrbit);
}

// The orbit of TraceOrbitTest.OrbitPastTheCountsLimitIsTracedUntilItEscapes:
// the lanes go on past the count's limit to its escape. In the processor's
// build only: the baseline one takes seconds over 2^24 passes of one lane.
TEST(OrbitLanesPastTheCountsLimit, TraceAnOrbitToItsEscape) {
  EXPECT_EQ(ClassifyOrbit(0.366279721f, -0.293862104f, OrbitSettings{67108864.0f}), kOutsideOrbit);
}

}  // namespace
}  // namespace nebula
