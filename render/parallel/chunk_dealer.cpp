#include "render/parallel/chunk_dealer.h"

#include <algorithm>

#include "console/runtime_error.h"
#include "render/render_places.h"

namespace nebula {

namespace {

// Chunks a worker may run ahead of the commit: a chunk folded on its own
// holds all its counts until then, a tallied one only its centre pair's hits.
// Toward the end of the default Buddhabrot's grid the passes take a few
// microseconds each: with 256 tallied chunks a worker, the window filled
// while a stretch waited for its last long pass, and every thread idled for
// most of a millisecond.
constexpr std::int64_t kChunksAheadPerWorker = 8;
constexpr std::int64_t kTalliedChunksAheadPerWorker = 1024;
// Chunks of one pass that a worker may run ahead of the commit, when a pass
// takes several.
constexpr std::int64_t kMostPartsAhead = 32;

}  // namespace

std::int64_t ChunkDealer::WindowFor(unsigned threads, bool tallying, std::int64_t partsPerPass) {
  const std::int64_t ahead = tallying ? kTalliedChunksAheadPerWorker : kChunksAheadPerWorker;
  return std::int64_t{std::max(1u, threads)} * ahead * std::min(partsPerPass, kMostPartsAhead);
}

bool ChunkDealer::Exhausted() {
  std::unique_lock lock = waits_.Lock();
  return waits_.StopFlag().load() || AllDealt();
}

ChunkDealer::ChunkDealer(const SamplingGrid& grid, const ChunkPlan& plan, StretchTallies& stretches,
                         StageWaits& waits, std::int64_t window, std::size_t mostHeldBytes)
    : grid_(grid),
      plan_(plan),
      stretches_(stretches),
      waits_(waits),
      window_(window),
      mostHeldBytes_(mostHeldBytes),
      tallying_(stretches.Tallying()),
      nextCr_(grid.outer.start) {
  if (!grid.outer.Continues(nextCr_)) total_ = 0;
}

// Needs the lock.
bool ChunkDealer::MayDeal(unsigned thread, StretchTallies::Clock::time_point now) const {
  if (next_ >= retired_ + window_) return false;
  // Folded on their own, chunks hold their counts until their commit (with
  // large images and fine grids, megabytes each, and their batches' kept
  // states until plotted), after which the committing thread wakes a waiting
  // worker. Tallied ones hold little once done, and a stretch must close to
  // be committed.
  if (!tallying_) return heldBytes_.load() <= mostHeldBytes_ || next_ == retired_;
  return stretches_.CanClaim(thread, next_, window_, now);
}

std::optional<DealtChunk> ChunkDealer::Deal(unsigned thread, bool wait) {
  // The chunk's stretch is the one found open at `now`, the time of the
  // last look. The clock is read outside the lock but for looks after a
  // wait: a moment early, it may only find a stretch open a little longer.
  auto now = StretchTallies::Clock::now();
  bool looked = false;
  const auto mayDeal = [&] {
    if (looked) now = StretchTallies::Clock::now();
    looked = true;
    return MayDeal(thread, now);
  };
  std::unique_lock lock = waits_.Lock();
  if (wait && !waits_.AwaitWork(lock, [&] { return AllDealt() || mayDeal(); })) return {};
  if (waits_.StopFlag().load() || AllDealt()) return {};
  if (!wait && !mayDeal()) return {};
  DealtChunk dealt;
  if (tallying_) dealt.tally = stretches_.Claim(thread, next_, window_, now);
  const std::int64_t chunk = next_++;
  const float cr = nextCr_;
  if (plan_.EndsPass(chunk)) {
    // The outer loop's running sum, as the plain loop steps it.
    try {
      nextCr_ = grid_.outer.Next(cr, places::kOuterLoop);
      if (!grid_.outer.Continues(nextCr_)) total_ = next_;
    } catch (const RuntimeError&) {
      total_ = next_;
      endFailure_ = std::current_exception();
    }
  }
  lock.unlock();
  dealt.points = plan_.Start(chunk, cr);
  return dealt;
}

}  // namespace nebula
