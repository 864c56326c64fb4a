// The last stage, on the calling thread: takes the finished chunks in
// sampling order and applies them to the image, so that every state written
// to the file is one the plain loop passes through. Folded on their own,
// each run of chunks that are ready is applied as it comes; tallied, a whole
// stretch at a time (its chunks' centre pair hits in order, and every tally
// of it), and a failure in it is replayed exactly from the stretch's start,
// since the tallies hold hits of later chunks too.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <vector>

#include "render/hits/hit_folder.h"
#include "render/hits/pixel_mapping.h"
#include "render/orbit/trace_settings.h"
#include "render/parallel/chunk_dealer.h"
#include "render/parallel/image_in_memory.h"
#include "render/parallel/progress_report.h"

namespace nebula {

class InOrderCommit {
 public:
  InOrderCommit(const ChunkPlan& plan, const RenderParams& params, const PixelMapping& pixels,
                const OrbitSettings& settings, ChunkDealer& dealer, StretchTallies& stretches,
                ImageInMemory& image, ProgressReport& progress, StageWaits& waits);
  ~InOrderCommit();
  InOrderCommit(const InOrderCommit&) = delete;
  InOrderCommit& operator=(const InOrderCommit&) = delete;

  // Any tracing thread, without the lock: a finished chunk's folded hits,
  // taken over, and the failure that ends them.
  void Publish(std::int64_t chunk, float cr, FoldedHits& hits, std::size_t bytes,
               std::exception_ptr failure);

  // Waits until a commit is ready, polling for a break or a failure on
  // another thread (each raised); false once every chunk is committed.
  bool Await();
  // Commits what is ready, without waiting; raises a chunk's failure once
  // everything before it is committed.
  void CommitReady();
  // Raises a break asked for, or another thread's failure.
  void RaiseStops();

 private:
  struct Slot {
    // The chunk whose result this is, stored last; -1 while free or in work.
    std::atomic<std::int64_t> chunk{-1};
    float cr = 0;
    FoldedHits hits;
    std::size_t bytes = 0;       // as counted among the dealer's held bytes
    std::exception_ptr failure;  // raised after `hits`
  };

  // The ring of slots is made a block at a time, as chunks first reach it:
  // made whole, it would take the render's start a fraction of a
  // millisecond, before any thread traces. A block, once made, stays; the
  // first thread to reach it makes it.
  static constexpr std::size_t kSlotsPerBlock = 64;
  // The chunk's slot, nullptr while its block is not made.
  Slot* FindSlot(std::int64_t chunk) const {
    const std::size_t at = static_cast<std::size_t>(chunk) % ringSize_;
    Slot* const block = slotBlocks_[at / kSlotsPerBlock].load(std::memory_order_acquire);
    return block == nullptr ? nullptr : block + at % kSlotsPerBlock;
  }
  Slot& MadeSlot(std::int64_t chunk);
  // Whether the chunk's result is in its slot.
  bool Published(std::int64_t chunk) const {
    const Slot* const slot = FindSlot(chunk);
    return slot != nullptr && slot->chunk.load() == chunk;
  }
  // The slot of a chunk published before.
  Slot& SlotOf(std::int64_t chunk) { return *FindSlot(chunk); }
  // With the lock: the end of what may be committed now, or -1; `failed`
  // when it ends at a failed chunk, which is then the last one.
  std::int64_t ReadyEnd(bool& failed);
  // With the lock: the end of the chunks of the stretch being committed
  // that are ready in order.
  std::int64_t CentreReadyEnd() const;
  void CommitRun(std::int64_t end, bool failed);
  void CommitStretch(std::int64_t end, bool failed);
  void Retire(std::int64_t end);

  const ChunkPlan& plan_;
  const RenderParams& params_;
  const PixelMapping& pixels_;
  const OrbitSettings& settings_;
  ChunkDealer& dealer_;
  StretchTallies& stretches_;
  ImageInMemory& image_;
  ProgressReport& progress_;
  StageWaits& waits_;
  const std::size_t ringSize_;                  // a slot for each chunk in flight
  std::vector<std::atomic<Slot*>> slotBlocks_;  // owned
  std::int64_t committed_ = 0;                  // chunks; only this thread writes it
  std::int64_t readyTo_ = 0;                    // the chunks before it are ready
  std::int64_t centreTo_ = 0;                   // and have their centre pair's hits applied
  std::vector<const FoldedHits*> run_;          // being committed
  std::vector<PairTally*> tallies_;             // with the tallies of its stretch
};

}  // namespace nebula
