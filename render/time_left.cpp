#include "render/time_left.h"

#include <algorithm>

namespace nebula {

namespace {

// The rate is that of the last share of the elapsed time, and of a few
// seconds at least: short enough to follow a machine that gets busier, long
// enough to average over the stretches of cheap and of costly points.
constexpr double kWindowShare = 0.5;
constexpr double kLeastWindowSeconds = 3.0;
// Before this, a time-left estimate swings too much to be of use.
constexpr double kEstimateAfterSeconds = 0.5;
// How far the forecast is trusted against the work done: as if this share of
// it had been done exactly as forecast. The work done runs ahead of the part
// of the grid committed, so a small share would scale the rest up by that.
constexpr double kForecastWeight = 0.3;

// How strongly the fit of the costs of a step and of a point is held to the
// window's average cost, against the squared seconds of the window's
// intervals: enough to keep it sane where steps and points went in step.
constexpr double kCostPrior = 0.01;
// A step costs at least this share of the average: a fit may say less where
// nearly all of the window's time went with its points.
constexpr double kLeastStepCost = 0.05;

}  // namespace

void TimeLeftEstimate::Add(const ProgressSample& sample) {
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
  const double secondsPerWork = span / work;
  const double workLeft = std::max(WorkTotal() - last.workDone, 0.0);
  const double pointsLeft = std::max(pointsTotal_ - last.points, 0.0);
  const double pointWorkLeft = std::min(pointWeight_ * pointsLeft, workLeft);
  const Costs costs = FitCosts(secondsPerWork);
  return secondsPerWork * (costs.step * (workLeft - pointWorkLeft) + costs.point * pointWorkLeft);
}

// Least squares over the window's intervals: each interval's seconds against
// its steps and its points at the average cost, held to {1, 1} by a prior.
TimeLeftEstimate::Costs TimeLeftEstimate::FitCosts(double secondsPerWork) const {
  double ss = 0, sp = 0, pp = 0, st = 0, pt = 0, tt = 0;
  for (std::size_t i = 1; i < recent_.size(); ++i) {
    const ProgressSample& a = recent_[i - 1];
    const ProgressSample& b = recent_[i];
    const double points = pointWeight_ * (b.points - a.points);
    const double steps = secondsPerWork * (b.workDone - a.workDone - points);
    const double pointSeconds = secondsPerWork * points;
    const double seconds = b.seconds - a.seconds;
    ss += steps * steps;
    sp += steps * pointSeconds;
    pp += pointSeconds * pointSeconds;
    st += steps * seconds;
    pt += pointSeconds * seconds;
    tt += seconds * seconds;
  }
  const double prior = kCostPrior * tt;
  const double m11 = ss + prior, m22 = pp + prior, v1 = st + prior, v2 = pt + prior;
  const double det = m11 * m22 - sp * sp;
  if (!(det > 0)) return {};
  return {std::max((v1 * m22 - v2 * sp) / det, kLeastStepCost),
          std::max((m11 * v2 - sp * v1) / det, 0.0)};
}

}  // namespace nebula
