// The first stage: hands out the chunks in sampling order, one at a time,
// with the outer loop's running sum stepped as the plain loop steps it. At
// most `window` chunks are in flight (handed out and not yet committed), and,
// folded on their own, no more than a memory bound holds: the look-ahead
// that keeps a render's memory flat whatever the grid's density.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <optional>

#include "render/parallel/chunk_plan.h"
#include "render/parallel/stage_waits.h"
#include "render/parallel/stretch_tallies.h"

namespace nebula {

struct DealtChunk {
  ChunkPoints points;
  PairTally* tally = nullptr;  // when tallied: the one for the chunk's stretch
};

class ChunkDealer {
 public:
  ChunkDealer(const SamplingGrid& grid, const ChunkPlan& plan, StretchTallies& stretches,
              StageWaits& waits, std::int64_t window, std::size_t mostHeldBytes);

  // The next chunk for thread `thread`; when `wait`, waits for one while
  // none may be handed out yet. Empty once all are handed out, the render
  // stops, or (without `wait`) none may be taken now.
  std::optional<DealtChunk> Deal(unsigned thread, bool wait);

  // The chunks that may be in flight.
  static std::int64_t WindowFor(unsigned threads, bool tallying, std::int64_t partsPerPass);

  // Whether every chunk is handed out, or the render stops.
  bool Exhausted();

  // The memory the chunks in flight hold, kept up to date by their tracers
  // where chunks are dealt by it: folded on their own. Tallied chunks are
  // dealt by their stretches, and every thread adding to one shared count
  // after every batch would cost more than the count is worth.
  bool DealsByHeldBytes() const { return !tallying_; }
  std::atomic<std::size_t>& HeldBytes() { return heldBytes_; }
  std::int64_t Window() const { return window_; }

  // With the lock: the chunks up to `end` are committed and hold nothing
  // now; one more chunk may be handed out.
  void Retire(std::int64_t end, std::size_t bytes) {
    retired_ = end;
    heldBytes_ -= bytes;
  }
  // With the lock: chunks handed out, and the number of all once known.
  std::int64_t Next() const { return next_; }
  std::int64_t Total() const { return total_; }
  bool AllDealt() const { return total_ >= 0 && next_ >= total_; }
  // What the outer loop raised after its last pass, once all are dealt.
  std::exception_ptr EndFailure() const { return endFailure_; }

 private:
  bool MayDeal(unsigned thread, StretchTallies::Clock::time_point now) const;

  const SamplingGrid& grid_;
  const ChunkPlan& plan_;
  StretchTallies& stretches_;
  StageWaits& waits_;
  const std::int64_t window_;
  const std::size_t mostHeldBytes_;
  const bool tallying_;
  std::int64_t next_ = 0;     // the next chunk to hand out
  std::int64_t retired_ = 0;  // chunks committed
  std::int64_t total_ = -1;   // the number of chunks, once known
  float nextCr_ = 0;
  std::exception_ptr endFailure_;
  std::atomic<std::size_t> heldBytes_{0};  // by chunks not yet committed
};

}  // namespace nebula
