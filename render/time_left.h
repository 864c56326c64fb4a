// How long a render has left, from samples of the work done on a clock that
// stops while the program is suspended. Pure: it is fed samples and reads no
// clock, so every estimate can be replayed.
//
// The work (orbit steps, and a weight per sample point) has no known total
// before the end: a sparse forecast gives the shape of the work over the
// grid, and the work actually done for the part of the grid done so far
// scales the rest of it. The time left is the work left at the cost of the
// recent past, with a step and a sample point costing what a fit over that
// past says: the fixed weight of a point is only a first guess, and far out
// of the set, where orbits escape at once, points cost less than it says.
#pragma once

#include <deque>
#include <optional>

namespace nebula {

struct ProgressSample {
  double seconds = 0;       // on the render's clock, from its start
  double workDone = 0;      // the orbit steps computed so far
  double forecastDone = 0;  // the forecast steps of the part of the grid committed
  double points = 0;        // the sample points committed
};

class TimeLeftEstimate {
 public:
  // `forecastTotal`: the forecast steps of the whole grid; without one (0)
  // there is no estimate. The work counts each of the `pointsTotal` sample
  // points as `pointWeight` steps.
  explicit TimeLeftEstimate(double forecastTotal, double pointsTotal = 0, double pointWeight = 0)
      : forecastTotal_(forecastTotal), pointsTotal_(pointsTotal), pointWeight_(pointWeight) {}

  // Samples come in order of time.
  void Add(const ProgressSample& sample);

  // The expected steps of the whole render, as far as is known now.
  double WorkTotal() const;
  // Seconds left, once there is a rate to go by.
  std::optional<double> SecondsLeft() const;

 private:
  // The seconds a step and a point took in the window, as shares of those of
  // the window's average work: {1, 1} where nothing tells them apart.
  struct Costs {
    double step = 1;
    double point = 1;
  };
  Costs FitCosts(double secondsPerWork) const;

  double forecastTotal_;
  double pointsTotal_;
  double pointWeight_;
  std::deque<ProgressSample> recent_;  // the window of the rate, and one before it
};

}  // namespace nebula
