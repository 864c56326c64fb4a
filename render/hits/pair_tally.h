// Hits on the pixel pairs away from the centre pair, counted in place: one
// saturated count per pair, kept at the pair's left pixel. Such counts
// commute, so the tallies of any number of threads over a stretch of the
// sampling order may be added to the image in any order; the centre pair's
// hits, whose counts depend on their order, never come here.
//
// A tally is a thread's own, or shared by all the tracing threads (for
// images too large for one per thread): a shared one takes every add as one
// atomic step, so that no hit is lost between two threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "render/hits/hit_record.h"
#include "render/hits/pixel_lanes.h"

namespace nebula {

class PairTally {
 public:
  enum class Sharing { kOwn, kShared };

  explicit PairTally(std::int16_t BitmapSize, Sharing sharing = Sharing::kOwn);
  // A tally in `room`: BytesFor(BitmapSize) zeroed bytes that outlive it.
  PairTally(std::int16_t BitmapSize, std::uint8_t* room, Sharing sharing = Sharing::kOwn);
  PairTally(const ImageGeometry& image, std::uint8_t* room, Sharing sharing);
  PairTally(const PairTally&) = delete;
  PairTally& operator=(const PairTally&) = delete;

  // The memory a tally takes for an image of this size.
  static std::size_t BytesFor(std::int16_t BitmapSize);
  // Its keys, for PairKeys.
  static PairKeyMapping MappingFor(std::int16_t BitmapSize, float ZoomFactor);

  // The key of the pair of a writable pixel (column and row from 1) outside
  // the centre pair.
  std::uint32_t KeyOf(std::int32_t column, std::int32_t row) const {
    const std::int32_t left = column < mirrorSum_ - column ? column : mirrorSum_ - column;
    return static_cast<std::uint32_t>((row - 1) * pairsPerRow_ + (left - 1));
  }

  // Brings a pair's count into the cache ahead of its Add.
  void Prefetch(std::uint32_t key) const { __builtin_prefetch(counts_ + key, 1); }

  void Add(std::uint32_t key) { Add(key, 1); }
  void Add(std::uint32_t key, std::uint64_t times) {
    if (shared_) return AddShared(key, times);
    std::uint8_t& count = counts_[key];
    count = Saturated(count + times);
  }
  // One more for the pair of every key below kPairUnsure, in any order.
  void AddAll(const std::uint32_t* keys, std::size_t count) {
    if (shared_) {
      return AddAllOf(keys, count,
                      [this](std::uint32_t key, std::uint32_t times) { AddShared(key, times); });
    }
    AddAllOf(keys, count, [this](std::uint32_t key, std::uint32_t times) {
      std::uint8_t& pair = counts_[key];
      pair = Saturated(pair + times);
    });
  }

  // The counts of a tally of this thread's own, for adds made elsewhere as
  // AddAll makes them; none for a shared one.
  std::uint8_t* OwnCounts() { return shared_ ? nullptr : counts_; }
  // How many counts it has.
  std::size_t Size() const { return size_; }

  // The key of a hit given by its offset in the pixel area, as the tracer's
  // hits are, outside the centre pair.
  std::uint32_t KeyOf(const Hit& hit) const {
    const auto row = static_cast<std::int32_t>(hit.offset / stride_) + 1;
    const auto column = static_cast<std::int32_t>(hit.offset % stride_) + 1;
    return KeyOf(column, row);
  }
  void Add(const Hit& hit, std::uint64_t times) {
    if (times != 0) Add(KeyOf(hit), times);
  }

  // Adds the counts of the pairs whose left pixel lies at [from, to) of the
  // pixel area to that pixel, marking the blocks they change, and clears
  // them. The right pixels are brought level by CopyToMirrors.
  void MoveInto(std::size_t from, std::size_t to, std::uint8_t* bytes,
                std::vector<std::uint8_t>& dirtyBlocks);

 private:
  // Once a pair is saturated its count is only read, so the threads that
  // keep hitting it share its cache line instead of passing it about.
  void AddShared(std::uint32_t key, std::uint64_t times) {
    std::atomic_ref<std::uint8_t> count(counts_[key]);
    std::uint8_t seen = count.load(std::memory_order_relaxed);
    while (seen != 255 &&
           !count.compare_exchange_weak(seen, Saturated(seen + times), std::memory_order_relaxed)) {
    }
  }

  // Runs of one key are added at once: a saturated count takes them in any
  // grouping alike. An orbit closing in on a fixed point hits one pair many
  // times in a row, and each add would wait for the one before it.
  template <typename AddTimes>
  void AddAllOf(const std::uint32_t* keys, std::size_t count, AddTimes add) {
    // The counts lie all over the tally: they are fetched well ahead, the
    // first ones too, as the keys often come a window at a time.
    constexpr std::size_t kAhead = 32;
    for (std::size_t k = 0; k < kAhead && k < count; ++k) {
      if (keys[k] < kPairUnsure) Prefetch(keys[k]);
    }
    std::uint32_t run = kPairUnsure;
    std::uint32_t times = 0;
    for (std::size_t k = 0; k < count; ++k) {
      if (k + kAhead < count && keys[k + kAhead] < kPairUnsure) Prefetch(keys[k + kAhead]);
      const std::uint32_t key = keys[k];
      if (key >= kPairUnsure) continue;
      if (key == run) {
        ++times;
        continue;
      }
      if (times != 0) add(run, times);
      run = key;
      times = 1;
    }
    if (times != 0) add(run, times);
  }

  std::int64_t stride_;
  std::int32_t pairsPerRow_;
  std::int32_t mirrorSum_;         // a column plus its mirror
  std::vector<std::uint8_t> own_;  // the room of a tally that has none given
  std::uint8_t* counts_;
  std::size_t size_;
  bool shared_;
};

// Gives the right pixel of every pair away from the centre pair its left
// pixel's count, in the rows whose left pixels are in changed blocks, and
// marks their blocks. Tallies write only the left pixels, and folded counts
// read the left pixel and write both: so the image is whole after this.
void CopyToMirrors(std::int16_t BitmapSize, PixelArea& area);

}  // namespace nebula
