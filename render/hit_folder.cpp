#include "render/hit_folder.h"

#include <algorithm>

#include "bitmap/bmp_layout.h"
#include "console/places.h"
#include "render/arithmetic.h"
#include "render/trace_orbit.h"

namespace nebula {

namespace {

inline std::uint8_t Saturated(std::uint64_t count) {
  return static_cast<std::uint8_t>(std::min<std::uint64_t>(count, 255));
}

inline void MarkDirty(PixelArea& area, std::uint64_t offset) {
  area.dirtyBlocks[offset >> PixelArea::kBlockShift] = 1;
}

}  // namespace

void ApplyFoldedHits(const FoldedHits& folded, PixelArea& area) {
  std::uint8_t* const bytes = area.bytes.data();
  for (const PairCount& pair : folded.counts) {
    const std::uint8_t value = Saturated(std::uint64_t{bytes[pair.offset]} + pair.count);
    bytes[pair.offset] = value;
    MarkDirty(area, pair.offset);
    if (pair.mirrorDelta != 0) {
      bytes[pair.offset + pair.mirrorDelta] = value;
      MarkDirty(area, pair.offset + pair.mirrorDelta);
    }
  }
  // The centre pair is touched by none of the counts.
  ApplyHits(folded.centre, area);
}

HitFolder::HitFolder(std::int16_t BitmapSize, std::int64_t countingSortArea)
    : stride_(RowStride(BitmapSize)) {
  // Points with zi = 0 write column R(size / 2) alone: unless it is its own
  // mirror, its pair is the one whose counts depend on the order of hits.
  centre_ = RoundToInteger16(static_cast<Extended>(BitmapSize) / 2, places::kPixelColumnRound);
  centreMirror_ = MirrorColumn(centre_, BitmapSize);
  const std::int64_t area = PixelAreaSize(BitmapSize, BitmapSize);
  if (area > 0 && area <= countingSortArea) {
    blockStarts_.assign((static_cast<std::size_t>(area) >> PixelArea::kBlockShift) + 2, 0);
  }
  tableBits_ = 13;
  table_.assign(std::size_t{1} << tableBits_, Entry{});
}

bool HitFolder::OnCentrePair(const Hit& hit) const {
  if (centre_ == centreMirror_) return false;
  // The mirror distance tells most columns apart without a division: only
  // the centre pair's columns, and one that is its own mirror, have these.
  const std::int32_t apart = centreMirror_ - centre_;
  if (hit.mirrorDelta != 0 && hit.mirrorDelta != apart && hit.mirrorDelta != -apart) {
    return false;
  }
  const auto column = static_cast<std::int64_t>(hit.offset % stride_) + 1;
  return column == centre_ || column == centreMirror_;
}

HitFolder::Entry& HitFolder::Find(std::uint32_t key) {
  const std::size_t mask = table_.size() - 1;
  std::size_t at = static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> (64 - tableBits_));
  while (table_[at].key != 0 && table_[at].key != key) at = (at + 1) & mask;
  return table_[at];
}

void HitFolder::Grow() {
  std::vector<Entry> old(std::size_t{1} << ++tableBits_, Entry{});
  old.swap(table_);
  used_.clear();
  for (const Entry& entry : old) {
    if (entry.key == 0) continue;
    Entry& moved = Find(entry.key);
    moved = entry;
    used_.push_back(static_cast<std::size_t>(&moved - table_.data()));
  }
}

void HitFolder::Count(const Hit& hit, std::uint64_t times) {
  if (times == 0) return;
  // A pair is known by its left pixel; its right one is in the same row, so
  // below 32768 pixels away.
  const std::uint32_t left =
      hit.mirrorDelta < 0
          ? static_cast<std::uint32_t>(static_cast<std::int64_t>(hit.offset) + hit.mirrorDelta)
          : hit.offset;
  Entry& entry = Find(left + 1);
  entry.count = Saturated(entry.count + times);
  if (entry.key != 0) return;
  entry.key = left + 1;
  entry.mirrorDelta =
      static_cast<std::uint16_t>(hit.mirrorDelta < 0 ? -hit.mirrorDelta : hit.mirrorDelta);
  used_.push_back(static_cast<std::size_t>(&entry - table_.data()));
  if (used_.size() * 2 > table_.size()) Grow();
}

void HitFolder::FoldRange(const HitRecord& record, std::size_t from, std::size_t to,
                          FoldedHits& into) {
  for (std::size_t i = from; i < to; ++i) {
    centreBefore_[i] = into.centre.hits.size();
    const Hit& hit = record.hits[i];
    if (OnCentrePair(hit)) {
      into.centre.hits.push_back(hit);
    } else {
      Count(hit, 1);
    }
  }
  centreBefore_[to] = into.centre.hits.size();
}

void HitFolder::Fold(const HitRecord& record, FoldedHits& into) {
  centreBefore_.resize(record.hits.size() + 1);
  std::size_t next = 0;
  for (const Repeat& repeat : record.repeats) {
    FoldRange(record, next, repeat.at, into);
    next = repeat.at;
    const std::size_t end = repeat.begin + repeat.length;
    for (std::size_t i = repeat.begin; i < end; ++i) {
      if (!OnCentrePair(record.hits[i])) Count(record.hits[i], repeat.passes);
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
}

void HitFolder::Finish(FoldedHits& into) {
  gathered_.clear();
  for (const std::size_t at : used_) {
    Entry& entry = table_[at];
    gathered_.push_back(PairCount{entry.key - 1, entry.mirrorDelta, entry.count});
    entry = Entry{};
  }
  used_.clear();
  const auto block = [](const PairCount& pair) { return pair.offset >> PixelArea::kBlockShift; };
  const std::size_t base = into.counts.size();
  if (blockStarts_.empty()) {
    std::sort(gathered_.begin(), gathered_.end(),
              [&](const PairCount& a, const PairCount& b) { return block(a) < block(b); });
    into.counts.insert(into.counts.end(), gathered_.begin(), gathered_.end());
    return;
  }
  // Block by block, so that each band of the commit finds its own counts
  // together: a counting sort on the 4 KiB block of each pair.
  std::fill(blockStarts_.begin(), blockStarts_.end(), 0);
  for (const PairCount& pair : gathered_) ++blockStarts_[block(pair) + 1];
  for (std::size_t b = 1; b < blockStarts_.size(); ++b) blockStarts_[b] += blockStarts_[b - 1];
  into.counts.resize(base + gathered_.size());
  for (const PairCount& pair : gathered_) into.counts[base + blockStarts_[block(pair)]++] = pair;
}

}  // namespace nebula
