#include "render/parallel/sliced_commit.h"

#include <algorithm>
#include <system_error>

namespace nebula {

namespace {

// Below this many counts in a run, waking the other threads costs more than
// they save.
constexpr std::size_t kCountsWorthSharing = 32768;
// Slices enough for the threads, lenders too, to share them out evenly,
// however the counts fall; each a few dozen KiB for the usual image sizes.
constexpr std::size_t kSlices = 64;

}  // namespace

SlicedCommitter::SlicedCommitter(PixelArea& area, unsigned threads, unsigned lenders)
    : area_(area) {
  const std::size_t blocks = area_.dirtyBlocks.size();
  slices_ = std::clamp<std::size_t>(blocks, 1, kSlices);
  blocksPerSlice_ = (blocks + slices_ - 1) / slices_;
  const std::size_t helpers = std::max(1u, threads) - 1;
  dirty_.assign(helpers + lenders, std::vector<std::uint8_t>(blocks, 0));
  // A helper that cannot be started leaves its slices to the others.
  try {
    for (std::size_t helper = 0; helper < helpers; ++helper) {
      helpers_.emplace_back([this, helper] { Help(helper); });
    }
  } catch (const std::system_error&) {
  }
}

SlicedCommitter::~SlicedCommitter() {
  Release();
  for (WorkerThread& helper : helpers_) helper.Join();
}

// The counts of every chunk of the run whose pair lies in `slice`.
void SlicedCommitter::ApplySlice(std::size_t slice, std::vector<std::uint8_t>& dirty) const {
  const std::size_t firstBlock = slice * blocksPerSlice_;
  const std::size_t endBlock = firstBlock + blocksPerSlice_;
  for (const FoldedHits* chunk : work_) {
    const std::span<const PairCount> counts(chunk->counts);
    const auto before = [](std::size_t block) {
      return [block](const PairCount& pair) {
        return (pair.offset >> PixelArea::kBlockShift) < block;
      };
    };
    const auto from = std::partition_point(counts.begin(), counts.end(), before(firstBlock));
    const auto to = std::partition_point(from, counts.end(), before(endBlock));
    ApplyPairCounts(std::span<const PairCount>(from, to), area_.bytes.data(), dirty);
  }
  // A tally's pairs by their left pixel: the right one is never another's.
  const std::size_t blockSize = std::size_t{1} << PixelArea::kBlockShift;
  const std::size_t fromByte = std::min(firstBlock * blockSize, area_.bytes.size());
  const std::size_t toByte = std::min(endBlock * blockSize, area_.bytes.size());
  for (PairTally* tally : tallies_) tally->MoveInto(fromByte, toByte, area_.bytes.data(), dirty);
}

void SlicedCommitter::TakeSlices(std::vector<std::uint8_t>& dirty) {
  for (;;) {
    const std::size_t slice = nextSlice_.fetch_add(1);
    if (slice >= slices_) return;
    ApplySlice(slice, dirty);
    if (slicesDone_.fetch_add(1) + 1 == slices_) {
      std::lock_guard lock(mutex_);  // so that the calling thread misses no wake-up
      finished_.notify_one();
    }
  }
}

void SlicedCommitter::Help(std::size_t helper) {
  std::unique_lock lock(mutex_);
  // A thread that comes in the middle of an Apply takes what slices are
  // left of it; after its end, none.
  std::uint64_t seen = 0;
  for (;;) {
    start_.wait(lock, [&] { return quit_ || generation_ != seen; });
    if (quit_) return;
    seen = generation_;
    lock.unlock();
    TakeSlices(dirty_[helper]);
    lock.lock();
  }
}

void SlicedCommitter::Lend() {
  std::size_t helper = 0;
  {
    std::lock_guard lock(mutex_);
    if (quit_ || helpers_.size() + lenders_.load() >= dirty_.size()) return;
    helper = helpers_.size() + lenders_.fetch_add(1);
  }
  Help(helper);
}

void SlicedCommitter::Release() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  start_.notify_all();
}

void SlicedCommitter::Apply(std::span<const FoldedHits* const> chunks,
                            std::span<PairTally* const> tallies, std::size_t centreDone) {
  // A tally is passed over quickly where it is empty: a sixteenth of a count
  // per byte.
  std::size_t counts = tallies.size() * (area_.bytes.size() >> 4);
  for (const FoldedHits* chunk : chunks) counts += chunk->counts.size();
  if (helpers_.size() + lenders_.load() == 0 || counts < kCountsWorthSharing) {
    for (const FoldedHits* chunk : chunks) {
      ApplyPairCounts(chunk->counts, area_.bytes.data(), area_.dirtyBlocks);
    }
    for (PairTally* tally : tallies) {
      tally->MoveInto(0, area_.bytes.size(), area_.bytes.data(), area_.dirtyBlocks);
    }
  } else {
    {
      std::lock_guard lock(mutex_);
      // No slice of the last run is still being applied: all were done.
      work_ = chunks;
      tallies_ = tallies;
      slicesDone_.store(0);
      nextSlice_.store(0);
      ++generation_;
    }
    start_.notify_all();
    TakeSlices(area_.dirtyBlocks);
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [&] { return slicesDone_.load() == slices_; });
  }
  // No count touches the centre pair.
  for (const FoldedHits* chunk : chunks.subspan(std::min(centreDone, chunks.size()))) {
    ApplyHits(chunk->centre, area_);
  }
}

void SlicedCommitter::CollectDirtyBlocks() {
  for (std::vector<std::uint8_t>& dirty : dirty_) {
    for (std::size_t block = 0; block < dirty.size(); ++block) {
      area_.dirtyBlocks[block] |= dirty[block];
      dirty[block] = 0;
    }
  }
}

}  // namespace nebula
