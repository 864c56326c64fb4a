// The plotted hits of a stretch of the sampling order, in the order the
// tracer makes them, and their replay onto an image held in memory. A bounded
// orbit that has settled into an exact cycle is kept as its cycle and a
// number of passes instead of every point.
#pragma once

#include <cstdint>
#include <vector>

#include "bitmap/image_geometry.h"

namespace nebula {

// One plotted point inside the border: add one to the byte at `offset` of
// the pixel area (saturating at 255) and copy the count to offset +
// `mirrorDelta` when that is not 0.
struct Hit {
  std::uint32_t offset;
  std::int32_t mirrorDelta;
};

// A pixel's count after `count` hits from 0: at most 255.
inline std::uint8_t Saturated(std::uint64_t count) {
  return static_cast<std::uint8_t>(count > 255 ? 255 : count);
}

// The one pixel pair whose counts depend on the order of hits: points with
// zi = 0 write column R(size / 2) alone, and its mirror column only with the
// other points. A size whose centre column is its own mirror has none.
class CentrePair {
 public:
  explicit CentrePair(const ImageGeometry& image)
      : stride_(image.stride), column_(image.centreColumn), mirror_(image.centreMirror) {}
  explicit CentrePair(std::int16_t BitmapSize) : CentrePair(ImageGeometry(BitmapSize)) {}

  bool Exists() const { return column_ != mirror_ && stride_ > 0; }
  // The pair's two columns; both -1 for a size without one.
  std::int32_t Column() const { return Exists() ? column_ : -1; }
  std::int32_t Mirror() const { return Exists() ? mirror_ : -1; }

  bool HoldsColumn(std::int32_t column) const {
    return Exists() && (column == column_ || column == mirror_);
  }

  // Asked of every hit a worker folds, so kept inline.
  bool Holds(const Hit& hit) const {
    if (!Exists()) return false;
    // The mirror distance tells most columns apart without a division: only
    // the pair's columns, and one that is its own mirror, have these.
    const std::int32_t apart = mirror_ - column_;
    if (hit.mirrorDelta != 0 && hit.mirrorDelta != apart && hit.mirrorDelta != -apart) {
      return false;
    }
    const auto column = static_cast<std::int64_t>(hit.offset % stride_) + 1;
    return column == column_ || column == mirror_;
  }

 private:
  std::int64_t stride_;
  std::int16_t column_;
  std::int16_t mirror_;
};

// `passes` more passes over hits[begin, begin + length), made right after
// hits[0, at) have been applied. `orderFree` when none of those hits touches
// the centre column pair whose counts depend on the order of hits: then the
// passes may be added at once.
struct Repeat {
  std::size_t at;
  std::size_t begin;
  std::size_t length;
  std::uint64_t passes;
  bool orderFree = false;
};

struct HitRecord {
  std::vector<Hit> hits;
  std::vector<Repeat> repeats;  // in increasing `at`

  void Clear() {
    hits.clear();
    repeats.clear();
  }
};

// The pixel area in memory, in file layout, and which 4 KiB blocks of it
// changed since the last write to the file.
struct PixelArea {
  static constexpr int kBlockShift = 12;
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint8_t> dirtyBlocks;

  explicit PixelArea(std::size_t size)
      : bytes(size, 0), dirtyBlocks((size >> kBlockShift) + 1, 0) {}
};

// Applies the hits in order, as the file accumulates them.
void ApplyHits(const HitRecord& record, PixelArea& area);

// Appends the hits of `later` to `record`, with its repeats: the record the
// hits of both would have made one after the other.
void AppendRecord(const HitRecord& later, HitRecord& record);

}  // namespace nebula
