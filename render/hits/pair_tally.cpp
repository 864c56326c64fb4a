/*
 * Moves hit counts from a tally, which packs one byte per pixel pair row after row, into an image
 * whose rows are a stride apart, then brings the image's right half level with its left. MoveInto
 * empties the counts into the left pixels and marks the blocks it touches. CopyToMirrors reads
 * those marks to find the rows to mirror, so it has to run after the moves and before the marks
 * are cleared.
 */
#include "render/hits/pair_tally.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "bitmap/image_geometry.h"

namespace nebula {

std::size_t PairTally::BytesFor(std::int16_t BitmapSize) {
  return static_cast<std::size_t>(ImageGeometry(BitmapSize).PairArea());
}

PairKeyMapping PairTally::MappingFor(std::int16_t BitmapSize, float ZoomFactor) {
  const ImageGeometry image(BitmapSize);
  PairKeyMapping mapping;
  mapping.BitmapSize = BitmapSize;
  mapping.ZoomFactor = ZoomFactor;
  mapping.pairsPerRow = image.pairsPerRow;
  mapping.mirrorSum = image.mirrorSum;
  const CentrePair centre(image);
  // Both are -1 for a size without a centre pair, which equals no writable column, so the key
  // lanes then leave out no pair.
  mapping.centreColumn = centre.Column();
  mapping.centreMirror = centre.Mirror();
  return mapping;
}

PairTally::PairTally(std::int16_t BitmapSize, std::uint8_t* room, Sharing sharing)
    : PairTally(ImageGeometry(BitmapSize), room, sharing) {}

PairTally::PairTally(const ImageGeometry& image, std::uint8_t* room, Sharing sharing)
    : stride_(image.stride),
      pairsPerRow_(image.pairsPerRow),
      mirrorSum_(image.mirrorSum),
      counts_(room),
      size_(static_cast<std::size_t>(image.PairArea())),
      shared_(sharing == Sharing::kShared) {}

PairTally::PairTally(std::int16_t BitmapSize, Sharing sharing)
    : PairTally(BitmapSize, nullptr, sharing) {
  // The size is known only once the delegated constructor has run, so the room is made here and
  // the null pointer replaced.
  own_.assign(size_, 0);
  counts_ = own_.data();
}

namespace {

void MarkBlocks(std::size_t from, std::size_t to, std::vector<std::uint8_t>& dirtyBlocks) {
  // Besides skipping empty ranges, this keeps to - 1 from wrapping at 0. The range 4000 to 4200
  // marks blocks 0 and 1.
  if (from >= to) return;
  for (std::size_t block = from >> PixelArea::kBlockShift;
       block <= (to - 1) >> PixelArea::kBlockShift; ++block) {
    dirtyBlocks[block] = 1;
  }
}

}  // namespace

// The range is in image offsets, while the counts are found by row and pair. Counts are read and
// cleared with plain loads and stores, so no thread may add to these pairs meanwhile.
void PairTally::MoveInto(std::size_t from, std::size_t to, std::uint8_t* bytes,
                         std::vector<std::uint8_t>& dirtyBlocks) {
  // Without pairs the division for the row count would be by zero.
  if (pairsPerRow_ <= 0) return;
  const auto stride = static_cast<std::size_t>(stride_);
  const auto pairs = static_cast<std::size_t>(pairsPerRow_);
  const auto rows = size_ / pairs;
  for (std::size_t row = from / stride; row < rows && row * stride < to; ++row) {
    const std::size_t rowStart = row * stride;
    // The left pixels of this row that lie in [from, to).
    const std::size_t first = from > rowStart ? from - rowStart : 0;
    const std::size_t end = std::min(pairs, to - rowStart);
    // Empty when the range starts right of the row's left pixels: with stride 100 and 50 pairs,
    // from = 170 gives first 70 and end 50.
    if (first >= end) continue;
    std::uint8_t* const counts = counts_ + row * pairs;
    std::uint8_t* const left = bytes + rowStart;
    bool changed = false;
    std::size_t column = first;
#if defined(__SSE2__)
    // Sixteen pairs at a time, added with saturation; four times that
    // passed over at once where none has a count, as far out in the image.
    const __m128i zero = _mm_setzero_si128();
    for (; column + 64 <= end; column += 64) {
      auto* const added = reinterpret_cast<__m128i*>(counts + column);
      auto* const pixels = reinterpret_cast<__m128i*>(left + column);
      const __m128i add0 = _mm_loadu_si128(added);
      const __m128i add1 = _mm_loadu_si128(added + 1);
      const __m128i add2 = _mm_loadu_si128(added + 2);
      const __m128i add3 = _mm_loadu_si128(added + 3);
      const __m128i any = _mm_or_si128(_mm_or_si128(add0, add1), _mm_or_si128(add2, add3));
      if (_mm_movemask_epi8(_mm_cmpeq_epi8(any, zero)) == 0xffff) continue;
      _mm_storeu_si128(pixels, _mm_adds_epu8(_mm_loadu_si128(pixels), add0));
      _mm_storeu_si128(pixels + 1, _mm_adds_epu8(_mm_loadu_si128(pixels + 1), add1));
      _mm_storeu_si128(pixels + 2, _mm_adds_epu8(_mm_loadu_si128(pixels + 2), add2));
      _mm_storeu_si128(pixels + 3, _mm_adds_epu8(_mm_loadu_si128(pixels + 3), add3));
      // Cleared so that a later move doesn't add the same hits again.
      for (int i = 0; i < 4; ++i) _mm_storeu_si128(added + i, zero);
      changed = true;
    }
    for (; column + 16 <= end; column += 16) {
      auto* const added = reinterpret_cast<__m128i*>(counts + column);
      auto* const pixels = reinterpret_cast<__m128i*>(left + column);
      const __m128i add = _mm_loadu_si128(added);
      if (_mm_movemask_epi8(_mm_cmpeq_epi8(add, zero)) == 0xffff) continue;
      _mm_storeu_si128(pixels, _mm_adds_epu8(_mm_loadu_si128(pixels), add));
      _mm_storeu_si128(added, zero);
      changed = true;
    }
#endif
    for (; column < end; ++column) {
      changed |= counts[column] != 0;
      // Widened before the sum, so 250 + 10 gives 255 instead of wrapping to 4.
      left[column] = Saturated(std::uint64_t{left[column]} + counts[column]);
      counts[column] = 0;
    }
    if (changed) MarkBlocks(rowStart + first, rowStart + end, dirtyBlocks);
  }
}

void CopyToMirrors(std::int16_t BitmapSize, PixelArea& area) {
  if (BitmapSize < 1) return;
  const ImageGeometry image(BitmapSize);
  const auto size = static_cast<std::size_t>(image.size);
  const auto stride = static_cast<std::size_t>(image.stride);
  const auto pairs = static_cast<std::size_t>(image.pairsPerRow);
  const CentrePair centre(image);
  // Eight columns at a time, byte-reversed, as far as they reach neither the
  // centre pair nor their own mirrors; one at a time from there.
  std::size_t eights = 0;
  // The second condition keeps the eight columns from overlapping their mirrors, the third stops
  // short of the centre column, which counts from 1. For size 100, 50 pairs and centre column 50,
  // eights ends at 48.
  while (eights + 8 <= pairs && 2 * (eights + 8) <= size &&
         (centre.Column() < 0 || eights + 8 < static_cast<std::size_t>(centre.Column()))) {
    eights += 8;
  }
  std::uint8_t* const bytes = area.bytes.data();
  for (std::size_t row = 0; row < size; ++row) {
    const std::size_t rowStart = row * stride;
    bool changed = false;
    for (std::size_t block = rowStart >> PixelArea::kBlockShift;
         block <= (rowStart + pairs - 1) >> PixelArea::kBlockShift && !changed; ++block) {
      // Marks cover whole blocks, so an unchanged row may be copied too, which costs time but
      // gives the same pixels.
      changed = area.dirtyBlocks[block] != 0;
    }
    if (!changed) continue;
    std::uint8_t* const line = bytes + rowStart;
    for (std::size_t column = 0; column < eights; column += 8) {
      std::uint64_t left = 0;
      std::memcpy(&left, line + column, 8);
      // Mirroring reverses the order of columns: for size 100, bytes 8 to 15 land at 84 to 91,
      // with byte 8 at 91.
      const std::uint64_t right = __builtin_bswap64(left);
      std::memcpy(line + size - 8 - column, &right, 8);
    }
    for (std::size_t column = eights; column < pairs; ++column) {
      // The centre pair's two counts may differ, so neither is copied over the other.
      if (centre.HoldsColumn(static_cast<std::int32_t>(column) + 1)) continue;
      line[size - 1 - column] = line[column];
    }
    MarkBlocks(rowStart + size - pairs, rowStart + size, area.dirtyBlocks);
  }
}

}  // namespace nebula
