#include "render/render_progress.h"

#include <algorithm>
#include <chrono>

namespace nebula {

RenderProgress::RenderProgress(const SamplingGrid& grid, const RenderParams& params,
                               unsigned threads) {
  // The render's threads take every core, and a sparse forecast needs only a
  // small share of them: a few threads, so that it is there early.
  const unsigned own = std::clamp(threads / 4, 1u, 4u);
  pending_ = std::async(std::launch::async, [this, grid, params, own] {
    return ForecastWork(grid, params, own, &stop_);
  });
}

RenderProgress::~RenderProgress() {
  stop_.store(true);
  if (pending_.valid()) pending_.wait();
}

void RenderProgress::Add(double seconds, std::uint64_t steps, std::int64_t points) {
  const Sample sample{seconds, steps, points};
  if (!forecast_ && pending_.valid() &&
      pending_.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
    try {
      forecast_ = pending_.get();
    } catch (...) {
      forecast_ = WorkForecast();  // no forecast, no estimate: the render goes on
    }
    estimate_.emplace(forecast_->Total());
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
                  forecast_->Before(sample.points)});
}

std::optional<double> RenderProgress::SecondsLeft() const {
  return estimate_ ? estimate_->SecondsLeft() : std::nullopt;
}

}  // namespace nebula
