// Applies the folded hits of a run of chunks, and tallies of pair counts,
// with several threads, each taking slices of the pixel area in turn, so
// that each slice stays in one core's cache. The counts of a pair touch only
// the pair's two bytes and commute, so the slices may go in any order; the
// centre pair's hits are applied in order by the calling thread. The calling
// thread takes slices too, so a helper that is slow to get a core costs
// little.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "render/hits/hit_folder.h"
#include "render/hits/pair_tally.h"
#include "render/parallel/worker_thread.h"

namespace nebula {

class SlicedCommitter {
 public:
  // `threads` counts the calling thread (those of them that cannot be
  // started are done without); up to `lenders` more threads may lend
  // themselves.
  SlicedCommitter(PixelArea& area, unsigned threads, unsigned lenders = 0);
  ~SlicedCommitter();
  SlicedCommitter(const SlicedCommitter&) = delete;
  SlicedCommitter& operator=(const SlicedCommitter&) = delete;

  // The same bytes as ApplyFoldedHits on each chunk in turn, and the counts
  // of the tallies added (which clears them). The counts of each chunk must
  // be in block order. The centre pair's hits of the first `centreDone`
  // chunks are already applied.
  void Apply(std::span<const FoldedHits* const> chunks, std::span<PairTally* const> tallies = {},
             std::size_t centreDone = 0);

  // Marks in the area's dirty blocks those the other threads changed.
  void CollectDirtyBlocks();

  // The calling thread takes slices of every later Apply, until Release
  // (returning at once when that was called before).
  void Lend();
  // Lets every helping thread go: an Apply after it is done by the calling
  // thread alone.
  void Release();

 private:
  void ApplySlice(std::size_t slice, std::vector<std::uint8_t>& dirty) const;
  // Applies slices until none is left to take.
  void TakeSlices(std::vector<std::uint8_t>& dirty);
  // Takes slices of every Apply until Release.
  void Help(std::size_t helper);

  PixelArea& area_;
  std::size_t slices_;
  std::size_t blocksPerSlice_;
  std::vector<std::vector<std::uint8_t>> dirty_;  // per helping thread, lenders after helpers
  std::atomic<std::size_t> lenders_{0};           // that have lent themselves
  std::span<const FoldedHits* const> work_;
  std::span<PairTally* const> tallies_;
  std::atomic<std::size_t> nextSlice_{0};
  std::atomic<std::size_t> slicesDone_{0};

  std::mutex mutex_;
  std::condition_variable start_;
  std::condition_variable finished_;
  std::uint64_t generation_ = 0;
  bool quit_ = false;
  std::vector<WorkerThread> helpers_;
};

}  // namespace nebula
