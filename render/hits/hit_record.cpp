#include "render/hits/hit_record.h"


namespace nebula {

namespace {

// Returns true when the hit changed a byte.
inline bool ApplyHit(const Hit& hit, PixelArea& area) {
  std::uint8_t* const bytes = area.bytes.data();
  const std::uint8_t old = bytes[hit.offset];
  const std::uint8_t value = old == 255 ? 255 : static_cast<std::uint8_t>(old + 1);
  bool changed = value != old;
  bytes[hit.offset] = value;
  area.dirtyBlocks[hit.offset >> PixelArea::kBlockShift] = 1;
  if (hit.mirrorDelta != 0) {
    std::uint8_t& mirror = bytes[static_cast<std::int64_t>(hit.offset) + hit.mirrorDelta];
    changed |= mirror != value;
    mirror = value;
    area.dirtyBlocks[static_cast<std::size_t>(static_cast<std::int64_t>(hit.offset) +
                                              hit.mirrorDelta) >>
                     PixelArea::kBlockShift] = 1;
  }
  return changed;
}

// `times` hits at once on a pixel whose mirror always holds the same count.
inline void ApplyHits(const Hit& hit, std::uint64_t times, PixelArea& area) {
  std::uint8_t* const bytes = area.bytes.data();
  const std::uint8_t value = Saturated(bytes[hit.offset] + times);
  bytes[hit.offset] = value;
  area.dirtyBlocks[hit.offset >> PixelArea::kBlockShift] = 1;
  if (hit.mirrorDelta != 0) {
    const auto mirror =
        static_cast<std::size_t>(static_cast<std::int64_t>(hit.offset) + hit.mirrorDelta);
    bytes[mirror] = value;
    area.dirtyBlocks[mirror >> PixelArea::kBlockShift] = 1;
  }
}

void ApplyRange(const HitRecord& record, std::size_t from, std::size_t to, PixelArea& area) {
  for (std::size_t i = from; i < to; ++i) ApplyHit(record.hits[i], area);
}

}  // namespace

void ApplyHits(const HitRecord& record, PixelArea& area) {
  std::size_t next = 0;
  for (const Repeat& repeat : record.repeats) {
    ApplyRange(record, next, repeat.at, area);
    next = repeat.at;
    if (repeat.orderFree) {
      // Away from the centre pair a pixel and its mirror are always written
      // together, so their count is the saturated number of hits.
      for (std::size_t i = repeat.begin; i < repeat.begin + repeat.length; ++i) {
        ApplyHits(record.hits[i], repeat.passes, area);
      }
      continue;
    }
    // A pass is the same sequence of saturating steps every time, so once a
    // whole pass leaves every byte as it was, all further passes do too.
    for (std::uint64_t pass = 0; pass < repeat.passes; ++pass) {
      bool changed = false;
      for (std::size_t i = repeat.begin; i < repeat.begin + repeat.length; ++i) {
        changed |= ApplyHit(record.hits[i], area);
      }
      if (!changed) break;
    }
  }
  ApplyRange(record, next, record.hits.size(), area);
}

void AppendRecord(const HitRecord& later, HitRecord& record) {
  const std::size_t before = record.hits.size();
  record.hits.insert(record.hits.end(), later.hits.begin(), later.hits.end());
  for (Repeat repeat : later.repeats) {
    repeat.at += before;
    repeat.begin += before;
    record.repeats.push_back(repeat);
  }
}

}  // namespace nebula
