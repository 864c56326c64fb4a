// How long a render has left, from samples of the work done on a clock that
// stops while the program is suspended. Pure: it is fed samples and reads no
// clock, so every estimate can be replayed.
//
// The work (orbit steps, and a weight per sample point) has no known total
// before the end: a sparse forecast gives the shape of the work over the
// grid, and the work actually done for the part of the grid done so far
// scales the rest of it. The time left is the work left at the costs of a
// step and of a sample point in processor time, as a fit says, turned into
// seconds at the pace of the recent past: the fixed weight of a point is only
// a first guess (far out of the set, where orbits escape at once, points cost
// less than it says), and a step's cost varies along the render with what its
// orbits plot. The fit weighs the whole render done so far beside the recent
// past, so that a stretch of costly steps is not taken for the rest; the
// processor time per second follows a machine that gets busier at once.
#pragma once

#include <deque>
#include <optional>

namespace nebula {

struct ProgressSample {
  double seconds = 0;       // on the render's clock, from its start
  double workDone = 0;      // the orbit steps computed so far
  double forecastDone = 0;  // the forecast steps of the part of the grid committed
  double points = 0;        // the sample points committed
  // Of the whole process, from any start; costs are in seconds without one.
  double processorSeconds = -1;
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
  // The sums of least squares over intervals of processor seconds against
  // their steps and their points (as work).
  struct Sums {
    double ss = 0, sp = 0, pp = 0, st = 0, pt = 0, tt = 0;
    void Add(const ProgressSample& a, const ProgressSample& b, double pointWeight);
  };
  struct Costs {
    double step = 0;
    double point = 0;
  };
  // The processor seconds of a step and of a point's work: `average` each
  // where nothing tells them apart.
  Costs FitCosts(double average) const;

  double forecastTotal_;
  double pointsTotal_;
  double pointWeight_;
  std::deque<ProgressSample> recent_;  // the window of the rate, and one before it
  Sums whole_;                         // of every interval so far
};

}  // namespace nebula
