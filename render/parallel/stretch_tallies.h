// The stretches of the sampling order whose tallies are added to the image
// at once, and the tallies of pair counts that the tracing threads fill for
// them. A tracing thread has two tallies (or all share two): one for the
// stretch being committed, one for the next. A stretch closes once it has
// been open for its span, or holds half the chunks that may be in flight,
// so that the next may fill while it is committed.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "render/hits/pair_tally.h"
#include "render/parallel/large_memory.h"
#include "render/parallel/parallel_sampler.h"

namespace nebula {

inline constexpr std::size_t kTalliesPerTracer = 2;

// All but the constructor need the stages' lock.
class StretchTallies {
 public:
  using Clock = std::chrono::steady_clock;

  // No tallies at all when the chunks are folded on their own.
  StretchTallies(std::int16_t BitmapSize, HitCounting counting, unsigned threads,
                 std::chrono::milliseconds span);

  bool Tallying() const { return !tracers_.empty(); }

  // The tally that thread `thread` fills for chunk `next`, handed out at
  // `now` with `window` chunks at most in flight; nullptr while that
  // thread's tallies both hold stretches not yet committed.
  PairTally* Claim(unsigned thread, std::int64_t next, std::int64_t window, Clock::time_point now);
  // Whether Claim would give one.
  bool CanClaim(unsigned thread, std::int64_t next, std::int64_t window,
                Clock::time_point now) const;

  // Whether a stretch waits to be committed.
  bool AnyOpen() const { return committed_ < static_cast<std::int64_t>(starts_.size()); }
  // The end of the stretch to commit next, once its last chunk is known to
  // be handed out: -1 before.
  std::int64_t CommittingEnd(std::int64_t next, std::int64_t total) const;
  // That stretch's tallies, then their release once committed.
  void CollectCommitting(std::vector<PairTally*>& tallies);
  void CloseCommitting();

 private:
  struct Tracer {
    std::array<std::unique_ptr<PairTally>, kTalliesPerTracer> tallies;
    std::array<std::int64_t, kTalliesPerTracer> stretchOf{-1, -1};  // -1 when free
  };

  std::int64_t StretchOf(std::int64_t next, std::int64_t window, Clock::time_point now) const;
  int FreeTally(unsigned thread, std::int64_t stretch) const;

  std::chrono::milliseconds span_;
  std::unique_ptr<ZeroedPages> room_;
  std::vector<Tracer> tracers_;       // a tracing thread's each, or one for all
  std::vector<std::int64_t> starts_;  // the first chunk of every stretch
  Clock::time_point opened_;          // the last one's
  std::int64_t committed_ = 0;        // stretches
};

}  // namespace nebula
