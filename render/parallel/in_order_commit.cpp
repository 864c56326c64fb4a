#include "render/parallel/in_order_commit.h"

#include <algorithm>

#include "console/break_flag.h"
#include "render/parallel/chunk_plotter.h"

namespace nebula {

InOrderCommit::InOrderCommit(const ChunkPlan& plan, const RenderParams& params,
                             const PixelMapping& pixels, const OrbitSettings& settings,
                             ChunkDealer& dealer, StretchTallies& stretches, ImageInMemory& image,
                             ProgressReport& progress, StageWaits& waits)
    : plan_(plan),
      params_(params),
      pixels_(pixels),
      settings_(settings),
      dealer_(dealer),
      stretches_(stretches),
      image_(image),
      progress_(progress),
      waits_(waits),
      ringSize_(static_cast<std::size_t>(std::max<std::int64_t>(dealer.Window(), 1))),
      slotBlocks_((ringSize_ + kSlotsPerBlock - 1) / kSlotsPerBlock) {}

InOrderCommit::~InOrderCommit() {
  for (std::atomic<Slot*>& block : slotBlocks_) delete[] block.load();
}

InOrderCommit::Slot& InOrderCommit::MadeSlot(std::int64_t chunk) {
  if (Slot* const slot = FindSlot(chunk)) return *slot;
  const std::size_t at = static_cast<std::size_t>(chunk) % ringSize_;
  std::atomic<Slot*>& block = slotBlocks_[at / kSlotsPerBlock];
  Slot* made = new Slot[kSlotsPerBlock];
  Slot* found = nullptr;
  // Another thread may have made it meanwhile: then that one is taken.
  if (!block.compare_exchange_strong(found, made, std::memory_order_acq_rel)) {
    delete[] made;
    made = found;
  }
  return made[at % kSlotsPerBlock];
}

// The slot is free (the chunk was dealt after its last commit) and no one
// else writes it: the commit reads it once `chunk` is stored.
void InOrderCommit::Publish(std::int64_t chunk, float cr, FoldedHits& hits, std::size_t bytes,
                            std::exception_ptr failure) {
  Slot& slot = MadeSlot(chunk);
  slot.cr = cr;
  std::swap(slot.hits, hits);
  slot.bytes = bytes;
  slot.failure = std::move(failure);
  slot.chunk.store(chunk);
  waits_.WakeCommitter();
}

void InOrderCommit::RaiseStops() {
  waits_.RaiseFailure();
  if (BreakRequested.exchange(false)) throw BreakRequest{};
}

std::int64_t InOrderCommit::ReadyEnd(bool& failed) {
  failed = false;
  if (!stretches_.Tallying()) {
    // The run of ready chunks; it stops after one that failed, since nothing
    // after it is applied.
    std::int64_t end = committed_;
    while (Published(end)) {
      if (SlotOf(end++).failure) {
        failed = true;
        break;
      }
      if (end - committed_ == static_cast<std::int64_t>(ringSize_)) break;
    }
    return end > committed_ ? end : -1;
  }
  // The stretch being committed once all of its chunks are ready, or the
  // first of them that failed (the first to fail in sampling order, since
  // all before it are ready).
  if (!stretches_.AnyOpen()) return -1;
  const std::int64_t end = stretches_.CommittingEnd(dealer_.Next(), dealer_.Total());
  readyTo_ = std::max(readyTo_, committed_);
  while ((end < 0 || readyTo_ < end) && Published(readyTo_)) {
    if (SlotOf(readyTo_).failure) {
      failed = true;
      return readyTo_;
    }
    ++readyTo_;
  }
  return end >= 0 && readyTo_ >= end ? end : -1;
}

std::int64_t InOrderCommit::CentreReadyEnd() const {
  const std::int64_t end = stretches_.CommittingEnd(dealer_.Next(), dealer_.Total());
  // While its end is unknown, every chunk handed out belongs to it.
  const std::int64_t ready = std::max(readyTo_, committed_);
  return end >= 0 ? std::min(ready, end) : ready;
}

bool InOrderCommit::Await() {
  enum : int { kWaiting, kReady, kAllCommitted };
  std::unique_lock lock = waits_.Lock();
  const int outcome = waits_.AwaitResult(
      lock,
      [&] {
        if (dealer_.Total() >= 0 && committed_ >= dealer_.Total()) return int{kAllCommitted};
        bool failed = false;
        return ReadyEnd(failed) >= 0 ? int{kReady} : int{kWaiting};
      },
      [&] {
        RaiseStops();
        // A long chunk still shows the time going on.
        progress_.Tell(committed_, std::chrono::steady_clock::now());
      });
  return outcome == kReady;
}

void InOrderCommit::CommitReady() {
  for (;;) {
    RaiseStops();
    bool failed = false;
    std::int64_t end = -1;
    std::int64_t centreEnd = -1;
    {
      std::unique_lock lock = waits_.Lock();
      end = ReadyEnd(failed);
      if (end < 0 && stretches_.Tallying()) centreEnd = CentreReadyEnd();
    }
    if (end < 0) {
      // The stretch is not whole yet: its next chunks' centre hits meanwhile.
      for (; centreTo_ < centreEnd; ++centreTo_) {
        if (centreTo_ >= committed_) image_.ApplyCentreAhead(SlotOf(centreTo_).hits);
      }
      break;
    }
    if (stretches_.Tallying()) {
      CommitStretch(end, failed);
    } else {
      CommitRun(end, failed);
    }
    image_.WriteWhenDue(std::chrono::steady_clock::now());
  }
  progress_.Tell(committed_, std::chrono::steady_clock::now());
}

void InOrderCommit::CommitRun(std::int64_t end, bool failed) {
  run_.clear();
  for (std::int64_t c = committed_; c < end; ++c) run_.push_back(&SlotOf(c).hits);
  image_.Apply(run_, {});
  if (failed) {
    waits_.Stop();
    std::rethrow_exception(SlotOf(end - 1).failure);
  }
  Retire(end);
}

void InOrderCommit::CommitStretch(std::int64_t end, bool failed) {
  if (failed) {
    waits_.Stop();
    image_.DropCentreAhead();
    for (std::int64_t chunk = committed_;; ++chunk) {
      FoldedHits hits;
      const std::exception_ptr failure =
          ReplayChunk(plan_, params_, pixels_, settings_, chunk, SlotOf(chunk).cr, hits);
      image_.ApplyInOrder(hits);
      if (chunk == end) std::rethrow_exception(failure ? failure : SlotOf(chunk).failure);
    }
  }
  {
    std::unique_lock lock = waits_.Lock();
    stretches_.CollectCommitting(tallies_);
  }
  run_.clear();
  for (std::int64_t c = committed_; c < end; ++c) run_.push_back(&SlotOf(c).hits);
  const std::int64_t centreDone =
      std::clamp<std::int64_t>(centreTo_ - committed_, 0, end - committed_);
  image_.Apply(run_, tallies_, static_cast<std::size_t>(centreDone));
  centreTo_ = end;
  {
    std::unique_lock lock = waits_.Lock();
    stretches_.CloseCommitting();
  }
  Retire(end);
}

// The committed chunks' slots are free again, their memory no longer held:
// one more chunk may be taken for each.
void InOrderCommit::Retire(std::int64_t end) {
  // A slot that once held the hits of a heavy chunk would otherwise keep
  // that much for the whole render.
  for (std::int64_t c = committed_; c < end; ++c) SlotOf(c).hits = FoldedHits{};
  std::unique_lock lock = waits_.Lock();
  std::size_t bytes = 0;
  for (std::int64_t c = committed_; c < end; ++c) {
    Slot& slot = SlotOf(c);
    slot.chunk.store(-1, std::memory_order_relaxed);
    bytes += slot.bytes;
    slot.bytes = 0;
  }
  dealer_.Retire(end, bytes);
  const bool one = end - committed_ == 1 && !stretches_.Tallying();
  committed_ = end;
  // Waking every idle worker for one chunk would cost more than the commit.
  if (one) return waits_.WakeOneWorker(lock);
  lock.unlock();
  waits_.WakeWorkers();
}

}  // namespace nebula
