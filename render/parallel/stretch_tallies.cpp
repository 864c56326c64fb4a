#include "render/parallel/stretch_tallies.h"

#include <algorithm>

namespace nebula {

StretchTallies::StretchTallies(std::int16_t BitmapSize, HitCounting counting, unsigned threads,
                               std::chrono::milliseconds span)
    : span_(span) {
  if (counting == HitCounting::kFoldedChunks) return;
  const bool shared = counting == HitCounting::kSharedTallies;
  tracers_.resize(shared ? 1 : std::max(1u, threads));
  // One block for all the tallies: few faults, each a huge page, taken by
  // the tracer that is first dealt a tally there (ChunkTracer maps its own
  // for writes). Every thread's first tallies come first: a render of one
  // stretch, as a small one is, never touches the pages of the others.
  const std::size_t bytes = PairTally::BytesFor(BitmapSize);
  room_ = std::make_unique<ZeroedPages>(tracers_.size() * kTalliesPerTracer * bytes);
  const auto sharing = shared ? PairTally::Sharing::kShared : PairTally::Sharing::kOwn;
  std::uint8_t* room = room_->data();
  for (std::size_t i = 0; i < kTalliesPerTracer; ++i) {
    for (Tracer& tracer : tracers_) {
      tracer.tallies[i] = std::make_unique<PairTally>(BitmapSize, room, sharing);
      room += bytes;
    }
  }
}

std::int64_t StretchTallies::StretchOf(std::int64_t next, std::int64_t window,
                                       Clock::time_point now) const {
  const auto stretches = static_cast<std::int64_t>(starts_.size());
  if (stretches == 0) return 0;
  const std::int64_t chunks = next - starts_.back();
  const bool full = chunks >= window / 2;
  if (chunks > 0 && (full || now - opened_ >= span_)) return stretches;
  return stretches - 1;
}

// One the thread already has for the stretch, or a free one; -1 when none.
int StretchTallies::FreeTally(unsigned thread, std::int64_t stretch) const {
  const Tracer& tracer = tracers_[std::min<std::size_t>(thread, tracers_.size() - 1)];
  for (std::size_t i = 0; i < kTalliesPerTracer; ++i) {
    if (tracer.stretchOf[i] == stretch) return static_cast<int>(i);
  }
  for (std::size_t i = 0; i < kTalliesPerTracer; ++i) {
    if (tracer.stretchOf[i] < 0) return static_cast<int>(i);
  }
  return -1;
}

bool StretchTallies::CanClaim(unsigned thread, std::int64_t next, std::int64_t window,
                              Clock::time_point now) const {
  return FreeTally(thread, StretchOf(next, window, now)) >= 0;
}

// The chunk goes to the very stretch found open at `now`: a moment later it
// may have closed, and the next have no free tally.
PairTally* StretchTallies::Claim(unsigned thread, std::int64_t next, std::int64_t window,
                                 Clock::time_point now) {
  const std::int64_t stretch = StretchOf(next, window, now);
  const int free = FreeTally(thread, stretch);
  if (free < 0) return nullptr;
  if (stretch == static_cast<std::int64_t>(starts_.size())) {
    starts_.push_back(next);
    opened_ = now;
  }
  Tracer& tracer = tracers_[std::min<std::size_t>(thread, tracers_.size() - 1)];
  tracer.stretchOf[static_cast<std::size_t>(free)] = stretch;
  return tracer.tallies[static_cast<std::size_t>(free)].get();
}

std::int64_t StretchTallies::CommittingEnd(std::int64_t next, std::int64_t total) const {
  const auto stretch = static_cast<std::size_t>(committed_);
  if (stretch >= starts_.size()) return -1;
  if (stretch + 1 < starts_.size()) return starts_[stretch + 1];
  return total >= 0 && next >= total ? total : -1;
}

void StretchTallies::CollectCommitting(std::vector<PairTally*>& tallies) {
  tallies.clear();
  for (Tracer& tracer : tracers_) {
    for (std::size_t i = 0; i < kTalliesPerTracer; ++i) {
      if (tracer.stretchOf[i] == committed_) tallies.push_back(tracer.tallies[i].get());
    }
  }
}

void StretchTallies::CloseCommitting() {
  for (Tracer& tracer : tracers_) {
    for (std::int64_t& stretch : tracer.stretchOf) {
      if (stretch == committed_) stretch = -1;
    }
  }
  ++committed_;
}

}  // namespace nebula
