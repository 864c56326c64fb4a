#include "render/time_left.h"

#include <algorithm>

namespace nebula {

namespace {

// The recent past is the last share of the elapsed time, and a few seconds
// at least: short enough for its pace to follow a machine that gets busier,
// long enough to average over the stretches of cheap and of costly points.
constexpr double kWindowShare = 0.5;
constexpr double kLeastWindowSeconds = 3.0;
// Before this, a time-left estimate swings too much to be of use.
constexpr double kEstimateAfterSeconds = 0.5;
// How far the forecast is trusted against the work done: as if this share of
// it had been done exactly as forecast. The work done runs ahead of the part
// of the grid committed, so a small share would scale the rest up by that.
constexpr double kForecastWeight = 0.3;

// How much the whole render done so far weighs in the fit of the costs,
// against the window: the cost of a step follows the mix of orbits, which
// changes along the grid, so the recent past alone takes a costly stretch
// for the rest of the render.
constexpr double kWholeWeight = 3.0;
// How strongly the fit of the costs of a step and of a point is held to the
// window's average cost, against the fit's own squared work: enough to keep
// it sane where steps and points went in step.
constexpr double kCostPrior = 0.01;
// A step costs at least this share of the average: a fit may say less where
// nearly all of the window's time went with its points.
constexpr double kLeastStepCost = 0.05;

// The clock that the costs are timed on.
double CostSeconds(const ProgressSample& sample) {
  return sample.processorSeconds >= 0 ? sample.processorSeconds : sample.seconds;
}

}  // namespace

void TimeLeftEstimate::Sums::Add(const ProgressSample& a, const ProgressSample& b,
                                 double pointWeight) {
  const double points = pointWeight * (b.points - a.points);
  const double steps = b.workDone - a.workDone - points;
  const double seconds = CostSeconds(b) - CostSeconds(a);
  ss += steps * steps;
  sp += steps * points;
  pp += points * points;
  st += steps * seconds;
  pt += points * seconds;
  tt += seconds * seconds;
}

void TimeLeftEstimate::Add(const ProgressSample& sample) {
  if (!recent_.empty()) whole_.Add(recent_.back(), sample, pointWeight_);
  recent_.push_back(sample);
  const double window = std::max(kLeastWindowSeconds, kWindowShare * sample.seconds);
  // Keep one sample at or before the window's start.
  while (recent_.size() > 2 && recent_[1].seconds <= sample.seconds - window) recent_.pop_front();
}

double TimeLeftEstimate::WorkTotal() const {
  if (recent_.empty()) return 0;
  const ProgressSample& last = recent_.back();
  if (forecastTotal_ <= 0) return last.workDone;
  const double prior = kForecastWeight * forecastTotal_;
  const double scale = (last.workDone + prior) / (last.forecastDone + prior);
  const double forecastLeft = std::max(forecastTotal_ - last.forecastDone, 0.0);
  return last.workDone + forecastLeft * scale;
}

std::optional<double> TimeLeftEstimate::SecondsLeft() const {
  if (forecastTotal_ <= 0 || recent_.size() < 2) return std::nullopt;
  const ProgressSample& first = recent_.front();
  const ProgressSample& last = recent_.back();
  if (last.seconds < kEstimateAfterSeconds) return std::nullopt;
  const double span = last.seconds - first.seconds;
  const double work = last.workDone - first.workDone;
  if (span <= 0 || work <= 0) return std::nullopt;
  const double cost = CostSeconds(last) - CostSeconds(first);
  if (cost <= 0) return std::nullopt;
  const double workLeft = std::max(WorkTotal() - last.workDone, 0.0);
  const double pointsLeft = std::max(pointsTotal_ - last.points, 0.0);
  const double pointWorkLeft = std::min(pointWeight_ * pointsLeft, workLeft);
  const Costs costs = FitCosts(cost / work);
  // At the recent pace of the cost clock against the render's.
  return span / cost * (costs.step * (workLeft - pointWorkLeft) + costs.point * pointWorkLeft);
}

// Least squares over the window's intervals and, at kWholeWeight times the
// window's weight, over the whole render's, held to `average` by a prior.
TimeLeftEstimate::Costs TimeLeftEstimate::FitCosts(double average) const {
  Sums window;
  for (std::size_t i = 1; i < recent_.size(); ++i)
    window.Add(recent_[i - 1], recent_[i], pointWeight_);
  const double whole = whole_.tt > 0 ? kWholeWeight * window.tt / whole_.tt : 0.0;
  const auto sum = [&](double Sums::*part) { return window.*part + whole * whole_.*part; };
  const double ss = sum(&Sums::ss), sp = sum(&Sums::sp), pp = sum(&Sums::pp);
  const double prior = kCostPrior * (ss + pp);
  const double m11 = ss + prior, m22 = pp + prior;
  const double v1 = sum(&Sums::st) + prior * average, v2 = sum(&Sums::pt) + prior * average;
  const double det = m11 * m22 - sp * sp;
  if (!(det > 0)) return {average, average};
  return {std::max((v1 * m22 - v2 * sp) / det, kLeastStepCost * average),
          std::max((m11 * v2 - sp * v1) / det, 0.0)};
}

}  // namespace nebula
