#include "render/hits/hit_folder.h"

#include <algorithm>
#include <utility>

#include "bitmap/image_geometry.h"

namespace nebula {

void ApplyPairCounts(std::span<const PairCount> counts, std::uint8_t* bytes,
                     std::vector<std::uint8_t>& dirtyBlocks) {
  // The pixels, the blocks and the counts never overlap; said so, the
  // compiler need not keep every access in order. The pixels are read well
  // ahead: the counts of a chunk are spread over the whole image, so most of
  // them miss the cache.
  const PairCount* __restrict pairs = counts.data();
  std::uint8_t* __restrict pixels = bytes;
  std::uint8_t* __restrict dirty = dirtyBlocks.data();
  const std::size_t size = counts.size();
  constexpr std::size_t kAhead = 32;
  for (std::size_t i = 0; i < size; ++i) {
    if (i + kAhead < size) __builtin_prefetch(pixels + pairs[i + kAhead].offset, 1);
    const PairCount& pair = pairs[i];
    const std::uint8_t value = Saturated(std::uint64_t{pixels[pair.offset]} + pair.count);
    pixels[pair.offset] = value;
    if (pair.mirrorDelta != 0) pixels[pair.offset + pair.mirrorDelta] = value;
  }
  // The blocks of both pixels (one and the same without a mirror).
  for (std::size_t i = 0; i < size; ++i) {
    dirty[pairs[i].offset >> PixelArea::kBlockShift] = 1;
    dirty[(pairs[i].offset + pairs[i].mirrorDelta) >> PixelArea::kBlockShift] = 1;
  }
}

void ApplyFoldedHits(const FoldedHits& folded, PixelArea& area) {
  ApplyPairCounts(folded.counts, area.bytes.data(), area.dirtyBlocks);
  // The centre pair is touched by none of the counts.
  ApplyHits(folded.centre, area);
}

HitFolder::HitFolder(std::int16_t BitmapSize, Merging merging)
    : centre_(BitmapSize), merging_(merging) {
  const std::int64_t area = ImageGeometry(BitmapSize).area;
  while (keyBits_ < 32 && (std::int64_t{1} << keyBits_) < area) ++keyBits_;
}

void HitFolder::Count(const Hit& hit, std::uint64_t times, FoldedHits& into) {
  if (times == 0) return;
  // A pair is known by its left pixel; its right one is in the same row, so
  // below 32768 pixels away.
  const std::uint32_t left =
      hit.mirrorDelta < 0
          ? static_cast<std::uint32_t>(static_cast<std::int64_t>(hit.offset) + hit.mirrorDelta)
          : hit.offset;
  const auto delta =
      static_cast<std::uint16_t>(hit.mirrorDelta < 0 ? -hit.mirrorDelta : hit.mirrorDelta);
  into.counts.push_back(PairCount{left, delta, Saturated(times)});
}

void HitFolder::FoldRange(const HitRecord& record, std::size_t from, std::size_t to,
                          FoldedHits& into) {
  for (std::size_t i = from; i < to; ++i) {
    centreBefore_[i] = static_cast<std::uint32_t>(into.centre.hits.size());
    const Hit& hit = record.hits[i];
    if (centre_.Holds(hit)) {
      into.centre.hits.push_back(hit);
    } else {
      Count(hit, 1, into);
    }
  }
  centreBefore_[to] = static_cast<std::uint32_t>(into.centre.hits.size());
}

void HitFolder::Fold(const HitRecord& record, FoldedHits& into) {
  // A chunk's hits fit in memory, so far below 2^32 of them.
  centreBefore_.resize(record.hits.size() + 1);
  std::size_t next = 0;
  for (const Repeat& repeat : record.repeats) {
    FoldRange(record, next, repeat.at, into);
    next = repeat.at;
    const std::size_t end = repeat.begin + repeat.length;
    for (std::size_t i = repeat.begin; i < end; ++i) {
      if (!centre_.Holds(record.hits[i])) Count(record.hits[i], repeat.passes, into);
    }
    // The centre pair's share of the passes, replayed in order.
    const std::size_t first = centreBefore_[repeat.begin];
    const std::size_t length = centreBefore_[end] - first;
    if (length > 0 && repeat.passes > 0) {
      into.centre.repeats.push_back(
          Repeat{into.centre.hits.size(), first, length, repeat.passes, false});
    }
  }
  FoldRange(record, next, record.hits.size(), into);
  // The record of a chunk of long orbits is many times that of most; the
  // room it took is not kept for the rest of the render.
  if (centreBefore_.capacity() > kKeptCapacity) centreBefore_ = {};
  // Below this many, merging early saves little. Counts kept in block order
  // are merged as well once they are this many: a chunk with an orbit of
  // millions of hits would otherwise hold a count for each.
  constexpr std::size_t kMergeFrom = std::size_t{1} << 12;
  constexpr std::size_t kMergeBlockOrderFrom = std::size_t{1} << 18;
  const std::size_t from = merging_ == Merging::kOnePerPair ? kMergeFrom : kMergeBlockOrderFrom;
  if (into.counts.size() > from && into.counts.size() > 2 * into.merged) Sort(into, true);
}

void HitFolder::Finish(FoldedHits& into) {
  Sort(into, merging_ == Merging::kOnePerPair);
}

void HitFolder::Sort(FoldedHits& into, bool merge) {
  // A radix sort, ten bits a round: a few passes over memory in order, where
  // gathering each pair in place would jump about. One read counts the
  // digits of every round. Without merging, block order is enough.
  constexpr int kDigitBits = 10;
  constexpr std::size_t kDigits = std::size_t{1} << kDigitBits;
  constexpr int kMostRounds = (32 + kDigitBits - 1) / kDigitBits;
  const int low = merge ? 0 : PixelArea::kBlockShift;
  const int bits = std::max(0, keyBits_ - low);
  const int rounds = (bits + kDigitBits - 1) / kDigitBits;
  std::vector<PairCount>& counts = into.counts;
  // A chunk's hits fit in memory, so far below 2^32 of them.
  std::uint32_t starts[kMostRounds][kDigits];
  for (int round = 0; round < rounds; ++round) std::fill_n(starts[round], kDigits, 0);
  for (const PairCount& pair : counts) {
    for (int round = 0; round < rounds; ++round) {
      ++starts[round][(pair.offset >> (low + round * kDigitBits)) & (kDigits - 1)];
    }
  }
  sorted_.resize(counts.size());
  for (int round = 0; round < rounds; ++round) {
    std::uint32_t sum = 0;
    for (std::uint32_t& start : starts[round]) sum += std::exchange(start, sum);
    const int shift = low + round * kDigitBits;
    for (const PairCount& pair : counts) {
      sorted_[starts[round][(pair.offset >> shift) & (kDigits - 1)]++] = pair;
    }
    counts.swap(sorted_);
  }
  if (merge) {
    // One count per pair, saturated, in place.
    std::size_t kept = 0;
    for (const PairCount& pair : counts) {
      if (kept > 0 && counts[kept - 1].offset == pair.offset) {
        PairCount& merged = counts[kept - 1];
        merged.count = Saturated(std::uint64_t{merged.count} + pair.count);
      } else {
        counts[kept++] = pair;
      }
    }
    counts.resize(kept);
    into.merged = kept;
    // Merged, the counts of cycling orbits are a small part of their hits:
    // a chunk holds only what it needs until its commit.
    if (counts.capacity() > 2 * kept + kDigits) counts.shrink_to_fit();
  }
  // A chunk through the heart of the set has many times the hits of most;
  // the sorting room it took is not kept for the rest of the render.
  if (sorted_.capacity() > kKeptCapacity) sorted_ = {};
}

}  // namespace nebula
