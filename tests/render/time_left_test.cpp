#include "render/time_left.h"

#include <gtest/gtest.h>

namespace nebula {
namespace {

// Samples every 0.1 s from `from` to `to` seconds at `rate` steps a second,
// with the grid's forecast done in step with the work (times `forecastShare`).
void Feed(TimeLeftEstimate& estimate, double from, double to, double& work, double rate,
          double forecastShare = 1.0) {
  for (double t = from; t <= to + 1e-9; t += 0.1) {
    estimate.Add({t, work, work * forecastShare});
    work += rate * 0.1;
  }
}

TEST(TimeLeftEstimate, NoneWithoutAForecastOrARateOrInTheFirstHalfSecond) {
  TimeLeftEstimate unknown(0);
  unknown.Add({0, 0, 0});
  unknown.Add({5, 100, 0});
  EXPECT_FALSE(unknown.SecondsLeft());

  TimeLeftEstimate early(1000);
  early.Add({0, 0, 0});
  early.Add({0.4, 100, 100});
  EXPECT_FALSE(early.SecondsLeft());
  early.Add({0.6, 150, 150});
  EXPECT_TRUE(early.SecondsLeft());

  TimeLeftEstimate stalled(1000);
  stalled.Add({1, 100, 100});
  EXPECT_FALSE(stalled.SecondsLeft());  // one sample: no rate
  stalled.Add({2, 100, 100});
  EXPECT_FALSE(stalled.SecondsLeft());  // no work in the window
}

TEST(TimeLeftEstimate, WorkLeftAtTheRate) {
  TimeLeftEstimate estimate(1000);
  double work = 0;
  Feed(estimate, 0, 10, work, 50);
  ASSERT_TRUE(estimate.SecondsLeft());
  EXPECT_NEAR(*estimate.SecondsLeft(), 10.0, 0.2);
  EXPECT_NEAR(estimate.WorkTotal(), 1000.0, 1.0);
}

// The machine gets busier: the rate of the recent past counts, not that of
// the whole render.
TEST(TimeLeftEstimate, FollowsTheRateOfTheRecentPast) {
  TimeLeftEstimate estimate(10000);
  double work = 0;
  Feed(estimate, 0, 20, work, 200);    // 4000 steps done
  Feed(estimate, 20.1, 40, work, 50);  // 1000 more, at a quarter of the rate
  ASSERT_TRUE(estimate.SecondsLeft());
  const double atRecentRate = (10000 - work) / 50;
  const double atWholeRate = (10000 - work) / (work / 40);
  EXPECT_NEAR(*estimate.SecondsLeft(), atRecentRate, 0.1 * atRecentRate);
  EXPECT_GT(*estimate.SecondsLeft(), 2 * atWholeRate);
}

// The part of the grid done took twice the work forecast for it: the rest
// is expected to take more than forecast as well, the more so the more of
// the grid is done.
TEST(TimeLeftEstimate, WorkDoneScalesTheForecastOfTheRest) {
  TimeLeftEstimate half(1000);
  double work = 0;
  Feed(half, 0, 10, work, 100, 0.5);  // 1000 done for 500 forecast
  EXPECT_GT(half.WorkTotal(), 1700);
  EXPECT_LT(half.WorkTotal(), 2000);
  ASSERT_TRUE(half.SecondsLeft());
  EXPECT_NEAR(*half.SecondsLeft(), (half.WorkTotal() - 1000) / 100, 0.5);

  TimeLeftEstimate most(1000);
  work = 0;
  Feed(most, 0, 18, work, 100, 0.5);  // 1800 done for 900 forecast
  EXPECT_GT(most.WorkTotal() - 1800, 0.8 * 200);
}

// The work counts a point as 4 steps, but a point costs the time of one:
// intervals of steps alone and of points alone tell the two costs apart,
// and the points left are timed at their own cost (at the weight they would
// take 8 s).
TEST(TimeLeftEstimate, FitsTheCostsOfStepsAndOfPointsApart) {
  constexpr double kWeight = 4;
  TimeLeftEstimate estimate(5000 + kWeight * 10000, 10000, kWeight);
  double steps = 0, points = 0;
  for (int i = 0; i <= 100; ++i) {
    const double work = steps + kWeight * points;
    estimate.Add({0.1 * i, work, work, points});
    (i % 2 == 0 ? steps : points) += 100;  // 0.1 s either way
  }
  ASSERT_TRUE(estimate.SecondsLeft());
  EXPECT_NEAR(*estimate.SecondsLeft(), 5.0, 0.3);  // 5000 points left, no steps
}

// More steps than forecast, with the grid done: nothing is left, never less.
TEST(TimeLeftEstimate, NeverBelowNothing) {
  TimeLeftEstimate estimate(1000);
  estimate.Add({1, 0, 0});
  estimate.Add({2, 1500, 1200});
  EXPECT_GE(estimate.WorkTotal(), 1500.0);
  ASSERT_TRUE(estimate.SecondsLeft());
  EXPECT_EQ(*estimate.SecondsLeft(), 0.0);
}

}  // namespace
}  // namespace nebula
