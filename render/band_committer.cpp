/*
 * Splits the counts of a run of chunks by block number between the calling thread and long-lived
 * helper threads. Apply publishes the run in work_, bumps generation_ to wake the helpers, does
 * band 0 itself and waits for pending_ to reach zero; small runs stay on the caller. Helpers mark
 * their own dirty lists, so the area's list is complete only after CollectDirtyBlocks.
 */
#include "render/band_committer.h"

#include <algorithm>

namespace nebula {

namespace {

// Below this many counts in a run, waking the other threads costs more than
// they save.
constexpr std::size_t kCountsWorthSharing = 32768;

}  // namespace

BandCommitter::BandCommitter(PixelArea& area, unsigned bands)
    : area_(area), bands_(std::max(1u, bands)) {
  const std::size_t blocks = area_.dirtyBlocks.size();
  // Rounds up so that every block has a band: 10 blocks over 4 bands give 3 each, leaving one for
  // the last.
  blocksPerBand_ = (blocks + bands_ - 1) / bands_;
  dirty_.assign(bands_, std::vector<std::uint8_t>(blocks, 0));
  for (std::size_t band = 1; band < bands_; ++band) {
    helpers_.emplace_back([this, band] { Help(band); });
  }
}

BandCommitter::~BandCommitter() {
  {
    // Set under the mutex, so a helper between testing its condition and sleeping cannot miss the
    // wake-up.
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  start_.notify_all();
  for (std::thread& helper : helpers_) helper.join();
}

// The counts of every chunk of the run whose pair lies in `band`.
void BandCommitter::ApplyBand(std::size_t band, std::vector<std::uint8_t>& dirty) const {
  const std::size_t firstBlock = band * blocksPerBand_;
  const std::size_t endBlock = firstBlock + blocksPerBand_;
  for (const FoldedHits* chunk : work_) {
    const std::span<const PairCount> counts(chunk->counts);
    const auto before = [](std::size_t block) {
      return [block](const PairCount& pair) {
        return (pair.offset >> PixelArea::kBlockShift) < block;
      };
    };
    // The binary searches work only because the counts are in block order.
    const auto from = std::partition_point(counts.begin(), counts.end(), before(firstBlock));
    const auto to = std::partition_point(from, counts.end(), before(endBlock));
    ApplyPairCounts(std::span<const PairCount>(from, to), area_.bytes.data(), dirty);
  }
}

void BandCommitter::Help(std::size_t band) {
  std::uint64_t seen = 0;
  std::unique_lock lock(mutex_);
  for (;;) {
    // Comparing generations ignores spurious wake-ups and lets a helper that starts late still
    // find its run.
    start_.wait(lock, [&] { return quit_ || generation_ != seen; });
    if (quit_) return;
    seen = generation_;
    lock.unlock();
    ApplyBand(band, dirty_[band]);
    lock.lock();
    if (--pending_ == 0) finished_.notify_one();
  }
}

void BandCommitter::Apply(std::span<const FoldedHits* const> chunks) {
  work_ = chunks;
  std::size_t counts = 0;
  for (const FoldedHits* chunk : chunks) counts += chunk->counts.size();
  if (helpers_.empty() || counts < kCountsWorthSharing) {
    for (const FoldedHits* chunk : chunks) {
      ApplyPairCounts(chunk->counts, area_.bytes.data(), area_.dirtyBlocks);
    }
  } else {
    {
      std::lock_guard lock(mutex_);
      ++generation_;
      pending_ = helpers_.size();
    }
    start_.notify_all();
    ApplyBand(0, area_.dirtyBlocks);
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [&] { return pending_ == 0; });
  }
  // No count touches the centre pair.
  for (const FoldedHits* chunk : chunks) ApplyHits(chunk->centre, area_);
  work_ = {};
}

void BandCommitter::CollectDirtyBlocks() {
  for (std::size_t band = 1; band < bands_; ++band) {
    std::vector<std::uint8_t>& dirty = dirty_[band];
    for (std::size_t block = 0; block < dirty.size(); ++block) {
      area_.dirtyBlocks[block] |= dirty[block];
      // Cleared so that a later call reports only newer changes; no lock is taken, so the helpers
      // must be idle.
      dirty[block] = 0;
    }
  }
}

}  // namespace nebula
