/*
 * Checks the step of the sampling grid, the number of points a grid visits, the edges of the
 * skipped rectangle and the loops whose variable stops advancing. Params builds a parameter set,
 * and GridOf derives the step from it before building the grid that is then counted or walked.
 * Floating-point results are compared exactly, so a change in rounding shows as a failure.
 */
#include "render/sampling_grid.h"

#include <gtest/gtest.h>

#include <cmath>

#include "console/runtime_error.h"
#include "render/render_places.h"

namespace nebula {
namespace {

RenderParams Params(float Nmax, float StepFact, std::int16_t BitmapSize, float SampleScale,
                    float OrbitMode) {
  RenderParams params;
  params.Nmax = Nmax;
  params.StepFact = StepFact;
  params.BitmapName = "grid";
  params.BitmapSize = BitmapSize;
  params.ZoomFactor = 1.5f;
  params.SampleScale = SampleScale;
  params.OrbitMode = OrbitMode;
  return params;
}

SamplingGrid GridOf(const RenderParams& params) {
  return GridFor(params, ComputeGridStep(params.Nmax, params.StepFact, params.BitmapSize));
}

TEST(GridStep, DefaultsGiveTheWorkedValues) {
  EXPECT_EQ(ComputeGridStep(10000, 10, 1024), 0.00095367431640625f);
  // The numerator is below 2^24 and the divisor is a power of two, so the quotient, about 0.00603,
  // is exact in single precision.
  EXPECT_EQ(ComputeGridStep(1000, 200, 1024), 12952689.0f / 2147483648.0f);
}

TEST(GridStep, NegativeNmaxIsAnIllegalFunctionCall) {
  try {
    ComputeGridStep(-1, 10, 1024);
    // Reached only if nothing was thrown; it records the failure and returns.
    FAIL();
  } catch (const RuntimeError& error) {
    EXPECT_EQ(error.code(), ErrorCode::IllegalFunctionCall);
  }
}

struct GridCase {
  const char* name;
  RenderParams params;
  GridCounts counts;
};

// Test names print the case's name, not the struct's bytes.
void PrintTo(const GridCase& c, std::ostream* out) { *out << c.name; }

class GridCounting : public testing::TestWithParam<GridCase> {};

TEST_P(GridCounting, VisitsTheWorkedCounts) {
  const GridCounts counts = CountGrid(GridOf(GetParam().params));
  const GridCounts& expected = GetParam().counts;
  EXPECT_EQ(counts.crValues, expected.crValues);
  EXPECT_EQ(counts.ciValues, expected.ciValues);
  EXPECT_EQ(counts.points, expected.points);
  EXPECT_EQ(counts.skipped, expected.skipped);
  EXPECT_EQ(counts.traced, expected.traced);
}

// Points are crValues times ciValues, and traced is points less skipped: 4195 * 2098 = 8801110,
// and 8801110 - 329406 = 8471704. With OrbitMode 0 nothing is skipped.
INSTANTIATE_TEST_SUITE_P(
    Defaults, GridCounting,
    testing::Values(
        GridCase{
            "Buddhabrot", Params(10000, 10, 1024, 2, 1), {4195, 2098, 8801110, 329406, 8471704}},
        GridCase{"Mandelcloud", Params(1000, 200, 1024, 2, 0), {664, 332, 220448, 0, 220448}},
        // A negative step or a negative scale fails the first test of the outer loop.
        GridCase{"NegativeStepFact", Params(10000, -10, 1024, 2, 1), {0, 0, 0, 0, 0}},
        GridCase{"NegativeSampleScale", Params(10000, 10, 1024, -2, 1), {0, 0, 0, 0, 0}}),
    [](const testing::TestParamInfo<GridCase>& param) { return std::string(param.param.name); });

TEST(GridCounting, LastValuesAreTheWorkedLimits) {
  const SamplingGrid grid = GridOf(Params(1000, 200, 1024, 2, 0));
  float lastCr = 0;
  float lastCi = 0;
  ForEachSamplePoint(grid, [&](float cr, float ci) {
    lastCr = cr;
    lastCi = std::max(lastCi, ci);
  });
  // One more step of about 0.00603 would take these to about 2.0049 and 2.0025, past the limit of
  // 2.
  EXPECT_EQ(lastCr, 1.9989126920700073f);
  EXPECT_EQ(lastCi, 1.9964405298233032f);
}

TEST(SkipRectangle, TestsAreStrictOnSingleConstants) {
  EXPECT_TRUE(InSkipRectangle(0, 0));
  // The long decimals here are the exact values of the singles -0.45f, 0.23f and 0.44f. A point on
  // an edge is outside, and the next single towards zero is inside.
  EXPECT_FALSE(InSkipRectangle(-0.44999998807907104f, 0));
  EXPECT_TRUE(InSkipRectangle(std::nextafter(-0.45f, 0.0f), 0));
  EXPECT_FALSE(InSkipRectangle(0.23000000417232513f, 0));
  EXPECT_FALSE(InSkipRectangle(0, 0.4399999976158142f));
  EXPECT_TRUE(InSkipRectangle(0, std::nextafter(0.44f, 0.0f)));
}

// The value of the loop's variable whose step raises the stall, or NaN when
// the loop ends.
float StallsAt(const CountedLoop& loop) {
  float variable = loop.start;
  try {
    // When Next throws, the assignment does not happen, so variable still holds the value that
    // could not advance.
    for (; loop.Continues(variable); variable = loop.Next(variable, Place{})) {
    }
  } catch (const RuntimeError& error) {
    EXPECT_EQ(error.code(), ErrorCode::IllegalFunctionCall);
    EXPECT_EQ(error.place(), places::kLoopStalls);
    return variable;
  }
  // NaN equals nothing, itself included, so callers must test for it with isnan.
  return std::nanf("");
}

TEST(LoopStall, ALoopThatWouldNeverEndStopsWhereItsSumStopsChanging) {
  EXPECT_EQ(StallsAt({0, 2, 0}), 0.0f);  // after its first pass
  // GridStep of about 4.77e-8: ci stops advancing once it reaches 1.
  const float tiny = ComputeGridStep(1, 0.05f, 1024);
  // Singles from 1 to 2 lie about 1.19e-7 apart, so adding 4.77e-8, less than half of that, rounds
  // back to 1. Just below 1 the spacing is half as wide and the sum still moves.
  EXPECT_EQ(StallsAt({0, 2, tiny}), 1.0f);
  // The same spacing holds between -2 and -1, so this loop stalls at its start; the next case
  // mirrors it.
  EXPECT_EQ(StallsAt({-2, 2, tiny}), -2.0f);
  EXPECT_EQ(StallsAt({2, -2, -tiny}), 2.0f);
  EXPECT_TRUE(std::isnan(StallsAt({0, 2, 0.00095367431640625f})));
  EXPECT_TRUE(std::isnan(StallsAt({-2, 2, -1})));  // never entered
  EXPECT_TRUE(std::isnan(StallsAt({2, -2, -0.5f})));
}

}  // namespace
}  // namespace nebula
