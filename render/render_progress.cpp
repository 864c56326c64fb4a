#include "render/render_progress.h"

#include <algorithm>
#include <chrono>

namespace nebula {

namespace {

// The forecast starts this late into the render; it is there by the time a
// status line is shown.
constexpr double kForecastAfterSeconds = 0.25;

}  // namespace

void RenderProgress::StartForecast() {
  // The render's threads take every core, and a sparse forecast needs only a
  // small share of them: a few threads, so that it is there early.
  const unsigned own = std::clamp(threads_ / 4, 1u, 4u);
  try {
    pending_ = std::async(std::launch::async,
                          [this, own] { return ForecastWork(grid_, params_, own, &stop_); });
  } catch (...) {
    // No thread for it: no forecast, no estimate; the render goes on.
    forecast_ = WorkForecast();
    estimate_.emplace(0);
  }
}

RenderProgress::~RenderProgress() {
  stop_.store(true);
  if (pending_.valid()) pending_.wait();
}

void RenderProgress::Add(double seconds, std::uint64_t steps, std::int64_t points,
                         double processorSeconds) {
  const Sample sample{seconds, steps, points, processorSeconds};
  if (!forecast_ && !pending_.valid() && seconds >= kForecastAfterSeconds) StartForecast();
  if (!forecast_ && pending_.valid() &&
      pending_.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
    try {
      forecast_ = pending_.get();
    } catch (...) {
      forecast_ = WorkForecast();  // no forecast, no estimate: the render goes on
    }
    estimate_.emplace(forecast_->Total(), static_cast<double>(forecast_->Points()),
                      forecast_->PointWeight());
    for (const Sample& early : early_) Feed(early);
    early_.clear();
  }
  if (forecast_) {
    Feed(sample);
  } else {
    early_.push_back(sample);
  }
}

void RenderProgress::Feed(const Sample& sample) {
  estimate_->Add({sample.seconds, forecast_->Done(sample.steps, sample.points),
                  forecast_->Before(sample.points), static_cast<double>(sample.points),
                  sample.processorSeconds});
}

std::optional<double> RenderProgress::SecondsLeft() const {
  return estimate_ ? estimate_->SecondsLeft() : std::nullopt;
}

}  // namespace nebula
