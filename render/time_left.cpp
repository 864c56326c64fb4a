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
  return (WorkTotal() - last.workDone) * span / work;
}

}  // namespace nebula
