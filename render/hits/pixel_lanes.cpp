#include "render/hits/pixel_lanes.h"

#include <cstring>
#include <limits>

#include "render/orbit/vector4.h"

namespace nebula {

using vector4::Doubles;
using vector4::Longs;

namespace {

// The operations of QuickPixelFor, in the same order, on four points: see
// there for the error bound. The rounded row (counted from the top) and
// column of each, and which of them are sure.
struct FourPixels {
  Doubles rowFromTop;
  Doubles column;
  Longs sure;
};

[[gnu::always_inline]] inline void MapFour(const State* states, double size, double zoom,
                                           FourPixels& pixels) {
  // Adding and taking away 1.5 * 2^52 rounds to an integer, ties to even.
  constexpr double kMagic = 0x1.8p52;
  const Longs absMask = Longs{} + std::numeric_limits<std::int64_t>::max();
  const double half = size / 2;
  const Doubles zr = {states[0].zr, states[1].zr, states[2].zr, states[3].zr};
  const Doubles zi = {states[0].zi, states[1].zi, states[2].zi, states[3].zi};
  const Doubles rowProduct = ((zr + 0.5) / 4) * zoom * size;
  const Doubles rowSum = rowProduct + half;
  const Doubles columnProduct = (zi / 4) * zoom * size;
  const Doubles columnSum = columnProduct + half;
  const Doubles rowMargin =
      ((Doubles)((Longs)rowProduct & absMask) + (Doubles)((Longs)rowSum & absMask)) * kSlack;
  const Doubles columnMargin =
      ((Doubles)((Longs)columnProduct & absMask) + (Doubles)((Longs)columnSum & absMask)) * kSlack;
  pixels.rowFromTop = (rowSum - rowMargin + kMagic) - kMagic;
  const Doubles rowHigh = (rowSum + rowMargin + kMagic) - kMagic;
  pixels.column = (columnSum - columnMargin + kMagic) - kMagic;
  const Doubles columnHigh = (columnSum + columnMargin + kMagic) - kMagic;
  pixels.sure = (pixels.rowFromTop == rowHigh) & (pixels.column == columnHigh) &
                ((Doubles)((Longs)rowSum & absMask) < 30000) &
                ((Doubles)((Longs)columnSum & absMask) < 30000);
}

[[gnu::always_inline]] inline unsigned QuickPixels4Body(const State* states,
                                                       std::int16_t BitmapSize, float ZoomFactor,
                                                       std::int32_t* rowsFromTop,
                                                       std::int32_t* columns) {
  FourPixels pixels;
  MapFour(states, BitmapSize, ZoomFactor, pixels);
  unsigned mask = 0;
  for (int i = 0; i < 4; ++i) {
    if (pixels.sure[i] == 0) continue;
    mask |= 1u << i;
    rowsFromTop[i] = static_cast<std::int32_t>(pixels.rowFromTop[i]);
    columns[i] = static_cast<std::int32_t>(pixels.column[i]);
  }
  return mask;
}

[[gnu::always_inline]] inline void PairKeysBody(const State* states, std::size_t count,
                                                const PairKeyMapping& mapping,
                                                std::uint32_t* keys) {
  // Every integer below stays exact in double, and every key below 2^31.
  using vector4::Ints;
  const double size = mapping.BitmapSize;
  const Doubles pairsPerRow = Doubles{} + mapping.pairsPerRow;
  const Doubles mirrorSum = Doubles{} + mapping.mirrorSum;
  const Doubles centreColumn = Doubles{} + mapping.centreColumn;
  const Doubles centreMirror = Doubles{} + mapping.centreMirror;
  std::size_t k = 0;
  for (; k + 4 <= count; k += 4) {
    FourPixels pixels;
    MapFour(states + k, size, mapping.ZoomFactor, pixels);
    const Longs sure = pixels.sure;
    const Doubles column = pixels.column;
    const Doubles row = size - pixels.rowFromTop;
    // A writable row is within 16 bits; one beyond them fails in PixelFor.
    const Longs writable = (column > 1) & (column < size) & (row > 1) & (row < size);
    const Longs rowFits = (row >= -32768) & (row <= 32767);
    const Longs centre = (column == centreColumn) | (column == centreMirror);
    const Doubles mirror = mirrorSum - column;
    const Doubles left = column < mirror ? column : mirror;
    const Doubles key = (row - 1) * pairsPerRow + (left - 1);
    // The codes as the negative numbers of their bits.
    const Doubles unsure = Doubles{} - 2;
    const Doubles code =
        (sure & writable & ~centre) ? key : ((sure & ~writable & rowFits) ? Doubles{} - 1 : unsure);
    const Ints bits = __builtin_convertvector(code, Ints);
    std::memcpy(keys + k, &bits, sizeof bits);
  }
  for (; k < count; ++k) keys[k] = kPairUnsure;
}

NEBULA_AVX2_BUILD unsigned QuickPixels4Avx2(const State* states, std::int16_t BitmapSize,
                                            float ZoomFactor, std::int32_t* rowsFromTop,
                                            std::int32_t* columns) {
  return QuickPixels4Body(states, BitmapSize, ZoomFactor, rowsFromTop, columns);
}

unsigned QuickPixels4Baseline(const State* states, std::int16_t BitmapSize, float ZoomFactor,
                              std::int32_t* rowsFromTop, std::int32_t* columns) {
  return QuickPixels4Body(states, BitmapSize, ZoomFactor, rowsFromTop, columns);
}

NEBULA_AVX2_BUILD void PairKeysAvx2(const State* states, std::size_t count,
                                    const PairKeyMapping& mapping, std::uint32_t* keys) {
  PairKeysBody(states, count, mapping, keys);
}

void PairKeysBaseline(const State* states, std::size_t count, const PairKeyMapping& mapping,
                      std::uint32_t* keys) {
  PairKeysBody(states, count, mapping, keys);
}

}  // namespace

unsigned QuickPixels4(KernelBuild build, const State* states, std::int16_t BitmapSize,
                      float ZoomFactor, std::int32_t* rowsFromTop, std::int32_t* columns) {
  if (build == KernelBuild::kAvx2) {
    return QuickPixels4Avx2(states, BitmapSize, ZoomFactor, rowsFromTop, columns);
  }
  return QuickPixels4Baseline(states, BitmapSize, ZoomFactor, rowsFromTop, columns);
}

void PairKeys(KernelBuild build, const State* states, std::size_t count,
              const PairKeyMapping& mapping, std::uint32_t* keys) {
  if (build == KernelBuild::kAvx2) return PairKeysAvx2(states, count, mapping, keys);
  PairKeysBaseline(states, count, mapping, keys);
}

}  // namespace nebula
