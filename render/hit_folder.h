// The hits of a stretch of the sampling order, folded for a quick replay.
// A hit reads one pixel and writes the count plus one to it and its mirror,
// so every pixel pair evolves on its own. Away from the centre pair both
// pixels of a pair always hold the same count and a hit adds one to it, so
// the pair's hits are kept as one saturated count, added in any order. The
// hits on the centre pair, whose counts depend on their order, stay in order.
#pragma once

#include <cstdint>
#include <vector>

#include "render/hit_record.h"

namespace nebula {

struct PairCount {
  std::uint32_t offset;       // the pair's left pixel
  std::uint16_t mirrorDelta;  // from it to the right one; 0 for a pixel that is its own mirror
  std::uint8_t count;         // hits, up to 255
};

struct FoldedHits {
  std::vector<PairCount> counts;
  HitRecord centre;  // the centre pair's hits, in order

  void Clear() {
    counts.clear();
    centre.Clear();
  }
};

// Applies folded hits: the same bytes as the original hits applied in order.
void ApplyFoldedHits(const FoldedHits& folded, PixelArea& area);

class HitFolder {
 public:
  // The counts are put in block order by counting up to this pixel area, and
  // by sorting above it.
  static constexpr std::int64_t kCountingSortArea = std::int64_t{1} << 24;
  explicit HitFolder(std::int16_t BitmapSize, std::int64_t countingSortArea = kCountingSortArea);

  // Adds the hits of `record`, in order after those folded before.
  void Fold(const HitRecord& record, FoldedHits& into);
  // Puts the counts gathered since the last call into `into`, in the order
  // of the 4 KiB blocks they touch.
  void Finish(FoldedHits& into);

 private:
  // A pair's count while it is gathered: a small open-addressing table,
  // keyed by the left pixel's offset plus one (0 marks a free entry), stays
  // in the core's cache where an array over the whole image would not.
  struct Entry {
    std::uint32_t key = 0;
    std::uint16_t mirrorDelta = 0;
    std::uint8_t count = 0;
  };

  bool OnCentrePair(const Hit& hit) const;
  void Count(const Hit& hit, std::uint64_t times);
  Entry& Find(std::uint32_t key);
  void Grow();
  void FoldRange(const HitRecord& record, std::size_t from, std::size_t to, FoldedHits& into);

  std::int64_t stride_;
  std::int16_t centre_;
  std::int16_t centreMirror_;
  std::vector<Entry> table_;
  int tableBits_ = 0;
  std::vector<std::size_t> used_;  // the table's entries in use
  std::vector<PairCount> gathered_;
  std::vector<std::size_t> blockStarts_;  // for the counting sort; empty when sorting
  std::vector<std::size_t> centreBefore_;
};

}  // namespace nebula
