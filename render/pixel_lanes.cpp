/*
 * Maps orbit points to pixels four at a time in vector arithmetic, and settles a lane only where
 * the error margin cannot change its rounded row or column. QuickPixels4 hands back rows and
 * columns with a mask of the settled lanes. PairKeys repeats the same arithmetic over an array and
 * folds each pixel and its left-right mirror into one key, or a code where there is no key.
 * Neither keeps state between calls.
 */
#include "render/pixel_lanes.h"

#include <cstring>
#include <limits>

#include "render/vector4.h"

namespace nebula {

using vector4::Doubles;
using vector4::Longs;

// The operations of QuickPixelFor, in the same order, on four points: see
// there for the error bound. Made for AVX2 where the processor has it.
[[gnu::target_clones("avx2", "default")]] unsigned QuickPixels4(const State* states,
                                                            std::int16_t BitmapSize,
                                                            float ZoomFactor,
                                                            std::int32_t* rowsFromTop,
                                                            std::int32_t* columns) {
  // Adding and taking away 1.5 * 2^52 rounds to an integer, ties to even.
  constexpr double kMagic = 0x1.8p52;
  // Every bit but the sign: masking a double's bits with it gives the absolute value.
  const Longs absMask = Longs{} + std::numeric_limits<std::int64_t>::max();
  const double size = BitmapSize;
  const double zoom = ZoomFactor;
  const double half = size / 2;
  const Doubles zr = {states[0].zr, states[1].zr, states[2].zr, states[3].zr};
  const Doubles zi = {states[0].zi, states[1].zi, states[2].zi, states[3].zi};
  const Doubles rowProduct = ((zr + 0.5) / 4) * zoom * size;
  const Doubles rowSum = rowProduct + half;
  const Doubles columnProduct = (zi / 4) * zoom * size;
  const Doubles columnSum = columnProduct + half;
  // The margin grows with the product as well as the sum: where the product nearly cancels half,
  // the sum is small but still carries the product's rounding error.
  const Doubles rowMargin =
      ((Doubles)((Longs)rowProduct & absMask) + (Doubles)((Longs)rowSum & absMask)) * kSlack;
  const Doubles columnMargin =
      ((Doubles)((Longs)columnProduct & absMask) + (Doubles)((Longs)columnSum & absMask)) * kSlack;
  // Both ends of the error interval are rounded; equal results settle the integer. With a tiny
  // margin, 75.2 gives 75 twice, while 75.5 gives 75 and 76 and stays unsure.
  const Doubles rowLow = (rowSum - rowMargin + kMagic) - kMagic;
  const Doubles rowHigh = (rowSum + rowMargin + kMagic) - kMagic;
  const Doubles columnLow = (columnSum - columnMargin + kMagic) - kMagic;
  const Doubles columnHigh = (columnSum + columnMargin + kMagic) - kMagic;
  // A NaN fails these comparisons too, so its lane is never sure.
  const Longs sure = (rowLow == rowHigh) & (columnLow == columnHigh) &
                     ((Doubles)((Longs)rowSum & absMask) < 30000) &
                     ((Doubles)((Longs)columnSum & absMask) < 30000);
  unsigned mask = 0;
  for (int i = 0; i < 4; ++i) {
    // An unsure lane's outputs stay unwritten; only entries whose mask bit is set may be read.
    if (sure[i] == 0) continue;
    mask |= 1u << i;
    rowsFromTop[i] = static_cast<std::int32_t>(rowLow[i]);
    columns[i] = static_cast<std::int32_t>(columnLow[i]);
  }
  return mask;
}

[[gnu::target_clones("avx2", "default")]] void PairKeys(const State* states, std::size_t count,
                                                        const PairKeyMapping& mapping,
                                                        std::uint32_t* keys) {
  // The operations of QuickPixels4; every integer below stays exact in
  // double, and every key below 2^31.
  constexpr double kMagic = 0x1.8p52;
  using vector4::Ints;
  const Longs absMask = Longs{} + std::numeric_limits<std::int64_t>::max();
  const double size = mapping.BitmapSize;
  const double zoom = mapping.ZoomFactor;
  const double half = size / 2;
  const Doubles pairsPerRow = Doubles{} + mapping.pairsPerRow;
  const Doubles mirrorSum = Doubles{} + mapping.mirrorSum;
  const Doubles centreColumn = Doubles{} + mapping.centreColumn;
  const Doubles centreMirror = Doubles{} + mapping.centreMirror;
  std::size_t k = 0;
  for (; k + 4 <= count; k += 4) {
    const State* group = states + k;
    const Doubles zr = {group[0].zr, group[1].zr, group[2].zr, group[3].zr};
    const Doubles zi = {group[0].zi, group[1].zi, group[2].zi, group[3].zi};
    const Doubles rowProduct = ((zr + 0.5) / 4) * zoom * size;
    const Doubles rowSum = rowProduct + half;
    const Doubles columnProduct = (zi / 4) * zoom * size;
    const Doubles columnSum = columnProduct + half;
    const Doubles rowMargin =
        ((Doubles)((Longs)rowProduct & absMask) + (Doubles)((Longs)rowSum & absMask)) * kSlack;
    const Doubles columnMargin =
        ((Doubles)((Longs)columnProduct & absMask) + (Doubles)((Longs)columnSum & absMask)) *
        kSlack;
    const Doubles rowLow = (rowSum - rowMargin + kMagic) - kMagic;
    const Doubles rowHigh = (rowSum + rowMargin + kMagic) - kMagic;
    const Doubles column = (columnSum - columnMargin + kMagic) - kMagic;
    const Doubles columnHigh = (columnSum + columnMargin + kMagic) - kMagic;
    const Longs sure = (rowLow == rowHigh) & (column == columnHigh) &
                       ((Doubles)((Longs)rowSum & absMask) < 30000) &
                       ((Doubles)((Longs)columnSum & absMask) < 30000);
    // Rows are now counted from the other edge: with size 100, 75 from the top becomes 25.
    const Doubles row = size - rowLow;
    // A writable row is within 16 bits; one beyond them fails in PixelFor.
    const Longs writable = (column > 1) & (column < size) & (row > 1) & (row < size);
    const Longs rowFits = (row >= -32768) & (row <= 32767);
    // A point in either centre column gets no key and ends as unsure below.
    const Longs centre = (column == centreColumn) | (column == centreMirror);
    const Doubles mirror = mirrorSum - column;
    // Lane by lane the smaller column, so mirrored pixels share a key. With mirrorSum 100 and
    // pairsPerRow 50, columns 30 and 70 of row 3 both give 2 * 50 + 29 = 129.
    const Doubles left = column < mirror ? column : mirror;
    const Doubles key = (row - 1) * pairsPerRow + (left - 1);
    // The codes as the negative numbers of their bits.
    const Doubles unsure = Doubles{} - 2;
    const Doubles code =
        (sure & writable & ~centre) ? key : ((sure & ~writable & rowFits) ? Doubles{} - 1 : unsure);
    // As unsigned bits -1 and -2 become 0xFFFFFFFF and 0xFFFFFFFE, which no key below 2^31 can
    // equal.
    const Ints bits = __builtin_convertvector(code, Ints);
    std::memcpy(keys + k, &bits, sizeof bits);
  }
  // The last count % 4 points are not computed: of 10 points, 8 and 9 are left to the caller as
  // unsure.
  for (; k < count; ++k) keys[k] = kPairUnsure;
}

}  // namespace nebula
