// Applies the folded hits of a run of chunks with several threads, each over
// its own band of the pixel area, so that each band stays in its own core's
// cache. The counts of a pair touch only the pair's two bytes and commute,
// so the bands may go in any order; the centre pair's hits are applied in
// order by the calling thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "render/hit_folder.h"

namespace nebula {

class BandCommitter {
 public:
  BandCommitter(PixelArea& area, unsigned bands);
  ~BandCommitter();
  BandCommitter(const BandCommitter&) = delete;
  BandCommitter& operator=(const BandCommitter&) = delete;

  // The same bytes as ApplyFoldedHits on each chunk in turn. The counts of
  // each chunk must be in block order.
  void Apply(std::span<const FoldedHits* const> chunks);
  // Marks in the area's dirty blocks those the other threads changed.
  void CollectDirtyBlocks();

 private:
  void ApplyBand(std::size_t band, std::vector<std::uint8_t>& dirty) const;
  void Help(std::size_t band);

  PixelArea& area_;
  std::size_t bands_;
  std::size_t blocksPerBand_;
  std::vector<std::vector<std::uint8_t>> dirty_;  // per helping thread
  std::span<const FoldedHits* const> work_;

  std::mutex mutex_;
  std::condition_variable start_;
  std::condition_variable finished_;
  std::uint64_t generation_ = 0;
  std::size_t pending_ = 0;
  bool quit_ = false;
  std::vector<std::thread> helpers_;
};

}  // namespace nebula
