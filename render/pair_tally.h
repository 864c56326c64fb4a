// Hits on the pixel pairs away from the centre pair, counted in place: one
// saturated count per pair, kept at the pair's left pixel. Such counts
// commute, so the tallies of any number of threads over a stretch of the
// sampling order may be added to the image in any order; the centre pair's
// hits, whose counts depend on their order, never come here.
#pragma once

#include <cstdint>
#include <vector>

#include "render/hit_record.h"
#include "render/pixel_lanes.h"

namespace nebula {

class PairTally {
 public:
  explicit PairTally(std::int16_t BitmapSize);
  // A tally in `room`: BytesFor(BitmapSize) zeroed bytes that outlive it.
  PairTally(std::int16_t BitmapSize, std::uint8_t* room);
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

  void Add(std::uint32_t key) {
    std::uint8_t& count = counts_[key];
    count = static_cast<std::uint8_t>(count + (count != 255));
  }
  void Add(std::uint32_t key, std::uint64_t times) {
    std::uint8_t& count = counts_[key];
    const std::uint64_t sum = count + times;
    count = static_cast<std::uint8_t>(sum > 255 ? 255 : sum);
  }
  // One more for the pair of every key below kPairUnsure, in any order.
  void AddAll(const std::uint32_t* keys, std::size_t count) {
    // The counts lie all over the tally: they are fetched well ahead.
    constexpr std::size_t kAhead = 32;
    for (std::size_t k = 0; k < count; ++k) {
      if (k + kAhead < count && keys[k + kAhead] < kPairUnsure) Prefetch(keys[k + kAhead]);
      if (keys[k] < kPairUnsure) Add(keys[k]);
    }
  }

  // A hit given by its offset in the pixel area, as the tracer's hits are.
  void Add(const Hit& hit, std::uint64_t times);

  // Adds the counts of the pairs whose left pixel lies at [from, to) of the
  // pixel area to that pixel, marking the blocks they change, and clears
  // them. The right pixels are brought level by CopyToMirrors.
  void MoveInto(std::size_t from, std::size_t to, std::uint8_t* bytes,
                std::vector<std::uint8_t>& dirtyBlocks);

 private:
  std::int64_t stride_;
  std::int32_t pairsPerRow_;
  std::int32_t mirrorSum_;         // a column plus its mirror
  std::vector<std::uint8_t> own_;  // the room of a tally that has none given
  std::uint8_t* counts_;
  std::size_t size_;
};

// Gives the right pixel of every pair away from the centre pair its left
// pixel's count, in the rows whose left pixels are in changed blocks, and
// marks their blocks. Tallies write only the left pixels, and folded counts
// read the left pixel and write both: so the image is whole after this.
void CopyToMirrors(std::int16_t BitmapSize, PixelArea& area);

}  // namespace nebula
