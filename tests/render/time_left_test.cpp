#include "render/time_left.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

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

// The machine gets busier: the work costs the process as much processor time
// as before, but it gets a quarter of it each second. The pace of the recent
// past counts, not that of the whole render.
TEST(TimeLeftEstimate, FollowsTheMachinesPaceOfTheRecentPast) {
  TimeLeftEstimate estimate(10000);
  double work = 0;
  for (double t = 0; t <= 40 + 1e-9; t += 0.1) {
    estimate.Add({t, work, work, 0, work / 200});  // 200 steps a processor second
    work += (t < 20 ? 200 : 50) * 0.1;
  }
  ASSERT_TRUE(estimate.SecondsLeft());
  const double atRecentRate = (10000 - work) / 50;
  const double atWholeRate = (10000 - work) / (work / 40);
  EXPECT_NEAR(*estimate.SecondsLeft(), atRecentRate, 0.1 * atRecentRate);
  EXPECT_GT(*estimate.SecondsLeft(), 2 * atWholeRate);
}

// A stretch of costly steps, the process as busy as before: the rest of the
// render is expected to cost far less than the stretch did, more than the
// steps before it, and the estimate drops as the pace picks up again.
TEST(TimeLeftEstimate, DoesNotTakeACostlyStretchForTheRest) {
  TimeLeftEstimate estimate(10000);
  double work = 0;
  Feed(estimate, 0, 20, work, 200);    // 4000 steps done
  Feed(estimate, 20.1, 30, work, 50);  // 500 more at a quarter of the rate
  ASSERT_TRUE(estimate.SecondsLeft());
  const double atStretchRate = (10000 - work) / 50;
  const double atFirstRate = (10000 - work) / 200;
  EXPECT_GT(*estimate.SecondsLeft(), atFirstRate);
  EXPECT_LT(*estimate.SecondsLeft(), 0.5 * atStretchRate);
  const double inStretch = *estimate.SecondsLeft();
  Feed(estimate, 30.1, 35, work, 200);
  EXPECT_LT(*estimate.SecondsLeft(), inStretch - 5);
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

// Renders shaped like recorded ones, on a steady machine with an exact
// forecast: stretches of the steps whose steps cost more or less, with more
// or fewer sample points among them (a point costing what it does, not the
// weight it is counted at). From a fifth of the time on, while a tenth of it
// is left, the estimate stays within its bound of the time really left: 30%,
// more where a costly first stretch weighs in the fit of the whole render.
// The last stretch of cheap points, after the costs were fitted on others,
// is beyond what the fit can know.
struct Stretch {
  double steps;     // a share of the render's
  double stepCost;  // in microseconds
  double pointsPerStep;
};
struct ShapedRender {
  const char* name;
  double bound;        // of the worst relative error
  double pointWeight;  // in steps, as the forecast counts a point
  double pointCost;    // in microseconds, as it is
  std::vector<Stretch> stretches;
};

double WorstError(const ShapedRender& render) {
  constexpr double kSteps = 2e7, kChunk = 2000, kEvery = 0.1;
  struct Made {
    double seconds, steps, points;
  };
  std::vector<Made> made{{0, 0, 0}};
  double seconds = 0, steps = 0, points = 0;
  for (const Stretch& stretch : render.stretches) {
    for (double left = stretch.steps * kSteps; left > 0; left -= kChunk) {
      steps += kChunk;
      points += kChunk * stretch.pointsPerStep;
      seconds += 1e-6 * kChunk * (stretch.stepCost + stretch.pointsPerStep * render.pointCost);
      if (seconds >= made.back().seconds + kEvery) made.push_back({seconds, steps, points});
    }
  }
  made.push_back({seconds, steps, points});
  const double total = seconds;
  const double w = render.pointWeight;
  TimeLeftEstimate estimate(steps + w * points, points, w);
  double worst = 0;
  for (const Made& m : made) {
    const double work = m.steps + w * m.points;
    estimate.Add({m.seconds, work, work, m.points, m.seconds});
    const double real = total - m.seconds;
    if (m.seconds < 0.2 * total || real < 0.1 * total) continue;
    const double error = estimate.SecondsLeft() ? *estimate.SecondsLeft() / real - 1 : 1.0;
    if (std::abs(error) > std::abs(worst)) worst = error;
  }
  return worst;
}

TEST(TimeLeftEstimate, WithinAThirdOfTheTimeLeftOverRecordedShapes) {
  const ShapedRender renders[] = {
      // A Mandelcloud: a costly stretch of bounded orbits early on, then
      // cheaper ones, and at the end points that escape at once and cost
      // little.
      {"mandelcloud",
       0.3,
       1.5,
       0.01,
       {{0.03, 4, 0.3}, {0.2, 4, 0.03}, {0.15, 7, 0.01}, {0.6, 4, 0.02}, {0.02, 4, 0.5}}},
      // A Buddhabrot: points far out first and last, each plotted and
      // costly, long orbits in between.
      {"buddhabrot",
       0.4,
       4,
       0.03,
       {{0.03, 6, 0.45}, {0.1, 2, 0.1}, {0.8, 1.3, 0.03}, {0.05, 2, 0.1}, {0.02, 6, 0.9}}},
      // Work as even as it comes.
      {"even", 0.05, 1.5, 0.005, {{1, 3, 0.05}}},
  };
  for (const ShapedRender& render : renders) {
    const double worst = WorstError(render);
    EXPECT_LT(std::abs(worst), render.bound) << render.name << " " << worst;
  }
}

}  // namespace
}  // namespace nebula
