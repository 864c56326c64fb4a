// The lanes' classes and failures against the exact tracer's, in both
// builds of the vector kernels.
#include "render/orbit/orbit_lanes.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "bitmap/bitmap_file.h"
#include "bitmap/file_fixture.h"
#include "render/hits/plot_orbit.h"
#include "render/kernel_build_test.h"
#include "render/orbit/exact_step.h"
#include "render/orbit/lane_kernels.h"
#include "render/orbit/quick_escape_group.h"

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
  EXPECT_EQ(ClassifyOrbit(0, 0, OrbitSettings{16777216.0f, nullptr, nullptr, nullptr, Build()}),
            kInsideOrbit);
}

// The steps after which c's orbit escapes, or `most` + 1 if it does not.
int EscapeStep(float cr, float ci, int most) {
  OrbitPoint z{cr, ci};
  for (int n = 1; n <= most; ++n) {
    float modulus = 0;
    z = OrbitStep(z, cr, ci, modulus);
    if (!(modulus < 2)) return n;
  }
  return most + 1;
}

constexpr float kNeckReal = -0.75f;

// Imaginary parts whose orbits of cr kNeckReal escape after about each of
// the steps from `least` to `most`, `by` apart, and their mirror images:
// found by bisection towards the neck between the cardioid and the disk
// left of it, where the escape takes about pi / ci steps.
std::vector<float> EscapingNearTheNeck(int least, int most, int by) {
  std::vector<float> imags;
  for (int target = least; target < most; target += by) {
    float inside = 0;  // escapes late or never
    float outside = 0.1f;
    for (int i = 0; i < 60; ++i) {
      const float middle = (inside + outside) / 2;
      (EscapeStep(kNeckReal, middle, 2 * most) > target ? inside : outside) = middle;
    }
    imags.push_back(outside);
    imags.push_back(-outside);
  }
  return imags;
}

// Whether states[first, first + count) are those of c's orbit from its
// state `from` on, bit for bit.
::testing::AssertionResult AreTheOrbitsStates(float cr, float ci, int from,
                                              const std::vector<State>& states, std::size_t first,
                                              std::size_t count) {
  OrbitPoint z{cr, ci};
  for (int k = 0; k < from + static_cast<int>(count); ++k) {
    float modulus = 0;
    z = OrbitStep(z, cr, ci, modulus);
    if (k < from) continue;
    const State& state = states[first + static_cast<std::size_t>(k - from)];
    if (std::bit_cast<std::uint32_t>(state.zr) != std::bit_cast<std::uint32_t>(z.zr) ||
        std::bit_cast<std::uint32_t>(state.zi) != std::bit_cast<std::uint32_t>(z.zi)) {
      return ::testing::AssertionFailure() << ci << " step " << k;
    }
  }
  return ::testing::AssertionSuccess();
}

// The states the lanes keep are the orbit's own, also for orbits nearly as
// long as the lanes' rows: the steps a block makes past an orbit's end write
// rows that none of its states is in.
TEST_P(OrbitLanesTest, KeepsTheStatesOfOrbitsNearlyAsLongAsTheRows) {
  constexpr float kCReal = kNeckReal;
  constexpr int kRows = static_cast<int>(kLaneRows);
  constexpr int kMost = 2 * kRows;
  const std::vector<float> imags = EscapingNearTheNeck(kRows - 88, kRows, 3);
  PointBatch batch;
  batch.CReal = kCReal;
  batch.CImags = imags;
  OrbitSettings settings{10000};
  settings.kernels = Build();
  ClassifyBatch(settings, kOutsideOrbit, batch);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < imags.size(); ++i) {
    const PointOutcome& outcome = batch.outcomes[i];
    ASSERT_FALSE(outcome.failed);
    ASSERT_EQ(outcome.OrbitClass, kOutsideOrbit) << imags[i];
    if (!outcome.kept) continue;
    ++kept;
    const int steps = EscapeStep(kCReal, imags[i], kMost);
    ASSERT_EQ(outcome.count, static_cast<std::uint32_t>(steps)) << imags[i];
    ASSERT_TRUE(AreTheOrbitsStates(kCReal, imags[i], 0, batch.kept, outcome.first, outcome.count));
  }
  EXPECT_GT(kept, imags.size() / 4);
}

// Orbits longer than the rows keep their last states whole, when the lanes
// keep tails: from just past the rows' length to several times it, so that
// the tails start at every place in the rows and in a block.
TEST_P(OrbitLanesTest, KeepsTheTailsOfOrbitsLongerThanTheRows) {
  constexpr int kRows = static_cast<int>(kLaneRows);
  PointBatch batch;
  batch.CReal = kNeckReal;
  batch.CImags = EscapingNearTheNeck(kRows - 40, 4 * kRows, 97);
  OrbitSettings settings{10000};
  settings.kernels = Build();
  ClassifyBatch(settings, kOutsideOrbit, batch, true);
  std::size_t tails = 0;
  for (std::size_t i = 0; i < batch.CImags.size(); ++i) {
    const PointOutcome& outcome = batch.outcomes[i];
    const float ci = batch.CImags[i];
    ASSERT_EQ(outcome.OrbitClass, kOutsideOrbit) << ci;
    const int steps = EscapeStep(kNeckReal, ci, 10000);
    if (outcome.kept) {
      ASSERT_LT(steps, kRows) << ci;
      continue;
    }
    ASSERT_NE(outcome.count, 0u) << ci;
    ASSERT_EQ(outcome.head + outcome.count, static_cast<std::uint32_t>(steps)) << ci;
    ASSERT_TRUE(AreTheOrbitsStates(kNeckReal, ci, static_cast<int>(outcome.head), batch.tails,
                                   outcome.first, outcome.count));
    ++tails;
  }
  EXPECT_GT(tails, batch.CImags.size() * 3 / 4);
  // Without tails wanted, none is kept.
  ClassifyBatch(settings, kOutsideOrbit, batch);
  EXPECT_TRUE(batch.tails.empty());
}

// Orbits that settle fast into the cardioid's fixed point or the 2-cycle
// left of it: those inside their trap disk after the quick steps end there,
// with the tracer's class at limits below, at and just past those steps.
TEST_P(OrbitLanesTest, OrbitsTrappedWithinTheQuickStepsKeepTheTracersClass) {
  TempDir directory;
  BitmapFile file;
  file.Create(directory / "trapped", 33, 33);
  for (const float cr : {-0.1f, -1.0f, 0.1f}) {
    PointBatch batch;
    batch.CReal = cr;
    for (int k = -20; k <= 20; ++k) batch.CImags.push_back(0.005f * static_cast<float>(k));
    constexpr auto kQuick = static_cast<float>(kQuickSteps);
    for (const float Nmax : {5.0f, kQuick, kQuick + 0.5f, kQuick + 1, 1000.0f}) {
      std::uint64_t steps = 0;
      OrbitSettings settings{Nmax};
      settings.steps = &steps;
      settings.kernels = Build();
      ClassifyBatch(settings, kOutsideOrbit, batch);
      for (std::size_t i = 0; i < batch.CImags.size(); ++i) {
        const float ci = batch.CImags[i];
        ASSERT_FALSE(batch.outcomes[i].failed);
        ASSERT_EQ(batch.outcomes[i].OrbitClass, TraceOrbit(cr, ci, "T", Nmax, file, 33, 1.5f))
            << cr << " " << ci << " Nmax " << Nmax;
      }
      // Most of them are trapped within the quick steps.
      if (Nmax == 1000.0f) {
        EXPECT_LT(steps, (kQuickSteps + 8) * batch.CImags.size()) << cr;
      }
    }
  }
}

// The orbit of TraceOrbitTest.OrbitPastTheCountsLimitIsTracedUntilItEscapes:
// the lanes go on past the count's limit to its escape. In the processor's
// build only: the baseline one takes seconds over 2^24 passes of one lane.
TEST(OrbitLanesPastTheCountsLimit, TraceAnOrbitToItsEscape) {
  EXPECT_EQ(ClassifyOrbit(0.366279721f, -0.293862104f, OrbitSettings{67108864.0f}), kOutsideOrbit);
}

}  // namespace
}  // namespace nebula
