// The hits of a stretch of the sampling order, folded for a quick replay.
// A hit reads one pixel and writes the count plus one to it and its mirror,
// so every pixel pair evolves on its own. Away from the centre pair both
// pixels of a pair always hold the same count and a hit adds one to it, so
// the pair's hits are kept as one saturated count, added in any order. The
// hits on the centre pair, whose counts depend on their order, stay in order.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "render/hits/hit_record.h"

namespace nebula {

struct PairCount {
  std::uint32_t offset;       // the pair's left pixel
  std::uint16_t mirrorDelta;  // from it to the right one; 0 for a pixel that is its own mirror
  std::uint8_t count;         // hits, up to 255
};

struct FoldedHits {
  std::vector<PairCount> counts;
  HitRecord centre;        // the centre pair's hits, in order
  std::size_t merged = 0;  // counts left by the last merge
};

// Adds saturated counts to their pairs, marking the blocks they change.
void ApplyPairCounts(std::span<const PairCount> counts, std::uint8_t* bytes,
                     std::vector<std::uint8_t>& dirtyBlocks);

// Applies folded hits: the same bytes as the original hits applied in order.
void ApplyFoldedHits(const FoldedHits& folded, PixelArea& area);

class HitFolder {
 public:
  // Orbits that cycle meet the same pairs again and again: their counts are
  // worth merging into one per pair. The hits of escaping orbits seldom
  // share a pair within a chunk, and a pair's counts may as well be added one
  // after another: they are only put in block order, unless a chunk's
  // counts grow large.
  enum class Merging { kOnePerPair, kBlockOrder };

  explicit HitFolder(std::int16_t BitmapSize, Merging merging = Merging::kOnePerPair);

  // Adds the hits of `record` to `into`, in order after those folded into
  // it before: a pair's counts as often as it was hit, until Finish. Counts
  // that are merged per pair (and counts in block order past a quarter of a
  // million) are merged whenever they have doubled since the last merge, so
  // that a long stretch holds about one per pair hit.
  void Fold(const HitRecord& record, FoldedHits& into);
  // Puts the counts of `into` in the order of the pixel area: one per pair,
  // or in block order.
  void Finish(FoldedHits& into);

 private:
  // Room beyond this many entries is given back after its use.
  static constexpr std::size_t kKeptCapacity = std::size_t{1} << 16;
  // Finish, the counts merged one per pair or only put in block order.
  void Sort(FoldedHits& into, bool merge);
  void Count(const Hit& hit, std::uint64_t times, FoldedHits& into);
  void FoldRange(const HitRecord& record, std::size_t from, std::size_t to, FoldedHits& into);

  CentrePair centre_;
  Merging merging_;
  int keyBits_ = 0;                // of the largest offset in the pixel area
  std::vector<PairCount> sorted_;  // room for the sort's rounds
  // The centre pair's hits before each hit of the record being folded.
  std::vector<std::uint32_t> centreBefore_;
};

}  // namespace nebula
