#include "render/hits/pixel_lanes.h"

#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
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

// Eight lanes of singles, for the pair keys.
using Floats8 = float __attribute__((vector_size(8 * sizeof(float))));
using Ints8 = std::int32_t __attribute__((vector_size(8 * sizeof(std::int32_t))));
using Words8 = std::uint32_t __attribute__((vector_size(8 * sizeof(std::uint32_t))));
using Floats4 = vector4::Floats;

// The pixel mapping in single precision. The scale, zoom * size / 4, is
// rounded once; (zr + 0.5) * scale + size / 2 and zi * scale + size / 2 take
// at most three more roundings, each within 2^-24 of its result: such a sum
// lies within 2^-24 * (3 |product| + |sum|) of its exact value, and the
// extended one within 2^-62 (|product| + |sum|). The ends of the interval of
// kKeySlack * (|product| + |sum|) about the sum, each rounded once more,
// still lie beyond both with room to spare; when they round to one integer,
// so does the extended sum, rounding being monotonic. A product too small for
// a normal single errs by 2^-150 at most, far within the interval, which is
// never narrower than 2^-22: the product and the sum lie size / 2 apart. Far
// from the scales of an image (a scale out of [2^-60, 2^60], or no size)
// every key is unsure.
inline constexpr float kKeySlack = 0x1p-21f;

[[gnu::always_inline]] inline Ints8 AbsBits(Floats8 value) {
  return (Ints8)value & std::numeric_limits<std::int32_t>::max();
}

// R(sum) where both ends of its margin round alike and it lies well within
// 16 bits, else 0; and which lanes those are.
[[gnu::always_inline]] inline Ints8 RoundSurely(Floats8 product, Floats8 sum, Ints8& sure) {
  // Adding and taking away 1.5 * 2^23 rounds to an integer, ties to even.
  constexpr float kMagic = 0x1.8p23f;
  const Floats8 margin = ((Floats8)AbsBits(product) + (Floats8)AbsBits(sum)) * kKeySlack;
  const Floats8 low = (sum - margin + kMagic) - kMagic;
  const Floats8 high = (sum + margin + kMagic) - kMagic;
  sure &= (low == high) & ((Floats8)AbsBits(sum) < 30000.0f);
  return __builtin_convertvector(sure ? low : Floats8{}, Ints8);
}

// Bit i for every lane i whose sign is set.
[[gnu::always_inline]] inline unsigned SignsOf(Ints8 lanes) {
  const Floats4 low = (Floats4)__builtin_shufflevector(lanes, lanes, 0, 1, 2, 3);
  const Floats4 high = (Floats4)__builtin_shufflevector(lanes, lanes, 4, 5, 6, 7);
  return static_cast<unsigned>(_mm_movemask_ps(low) | _mm_movemask_ps(high) << 4);
}

// The mapping's values for the key lanes, held apart from the keys they
// write so that they stay in registers.
struct KeyMapping {
  float scale;
  float half;
  std::int32_t size;
  std::uint32_t pairsPerRow;
  std::int32_t mirrorSum;
  std::int32_t centreColumn;
  std::int32_t centreMirror;
};

// The keys of states[0, 8), and which of them are unsure.
[[gnu::always_inline]] inline unsigned PairKeys8(const State* states, const KeyMapping& mapping,
                                                 std::uint32_t* keys) {
  Floats8 first;
  Floats8 second;
  std::memcpy(&first, states, sizeof first);
  std::memcpy(&second, states + 4, sizeof second);
  // The lanes hold states 0, 1, 4, 5, 2, 3, 6 and 7, which takes no move
  // across the halves of a vector until the keys are stored.
  const Floats8 zr = __builtin_shufflevector(first, second, 0, 2, 8, 10, 4, 6, 12, 14);
  const Floats8 zi = __builtin_shufflevector(first, second, 1, 3, 9, 11, 5, 7, 13, 15);
  const Floats8 rowProduct = (zr + 0.5f) * mapping.scale;
  const Floats8 columnProduct = zi * mapping.scale;
  Ints8 sure = Ints8{} - 1;
  const Ints8 rowFromTop = RoundSurely(rowProduct, rowProduct + mapping.half, sure);
  const Ints8 column = RoundSurely(columnProduct, columnProduct + mapping.half, sure);
  // Every value below stays within 32 bits, and every key below 2^31.
  const std::int32_t size = mapping.size;
  const Ints8 row = size - rowFromTop;
  // A writable row is within 16 bits; one beyond them fails in PixelFor.
  const Ints8 writable = (column > 1) & (column < size) & (row > 1) & (row < size);
  const Ints8 rowFits = (row >= -32768) & (row <= 32767);
  const Ints8 centre = (column == mapping.centreColumn) | (column == mapping.centreMirror);
  const Ints8 mirror = mapping.mirrorSum - column;
  const Ints8 left = column < mirror ? column : mirror;
  const Words8 key = (Words8)(row - 1) * mapping.pairsPerRow + (Words8)(left - 1);
  const Ints8 keyed = sure & writable & ~centre;
  const Ints8 none = sure & ~writable & rowFits;
  const Words8 code = keyed ? key : (none ? Words8{} + kNoPair : Words8{} + kPairUnsure);
  const Words8 inOrder = __builtin_shufflevector(code, code, 0, 1, 4, 5, 2, 3, 6, 7);
  std::memcpy(keys, &inOrder, sizeof inOrder);
  const Ints8 unsure = ~(keyed | none);
  return SignsOf(__builtin_shufflevector(unsure, unsure, 0, 1, 4, 5, 2, 3, 6, 7));
}

// The mapping for the key lanes, or false far from the scales of an image,
// where every key is unsure.
[[gnu::always_inline]] inline bool KeyMappingOf(const PairKeyMapping& given, KeyMapping& mapping) {
  mapping =
      KeyMapping{static_cast<float>(static_cast<double>(given.ZoomFactor) * given.BitmapSize / 4),
                 static_cast<float>(given.BitmapSize) / 2,  // exact
                 given.BitmapSize,
                 static_cast<std::uint32_t>(given.pairsPerRow),
                 given.mirrorSum,
                 given.centreColumn,
                 given.centreMirror};
  const float scale = std::fabs(mapping.scale);
  return mapping.size >= 1 && scale >= 0x1p-60f && scale <= 0x1p60f;
}

void AllUnsure(std::size_t count, std::uint64_t* unsure) {
  for (std::size_t k = 0; k < count; ++k) unsure[k / 64] |= std::uint64_t{1} << (k % 64);
}

// The keys of the last few states, states[0, count) with count below 8,
// among copies of the first of them; and which of them are unsure.
[[gnu::always_inline]] inline std::uint64_t LastPairKeys(const State* states, std::size_t count,
                                                         const KeyMapping& mapping,
                                                         std::uint32_t* keys) {
  State last[8];
  std::fill_n(last, 8, states[0]);
  std::copy(states, states + count, last);
  return PairKeys8(last, mapping, keys) & ((1u << count) - 1);
}

[[gnu::always_inline]] inline void PairKeysBody(const State* states, std::size_t count,
                                                const PairKeyMapping& given, std::uint32_t* keys,
                                                std::uint64_t* unsure) {
  std::fill_n(unsure, (count + 63) / 64, 0);
  KeyMapping mapping;
  if (!KeyMappingOf(given, mapping)) {
    std::fill_n(keys, count, kPairUnsure);
    return AllUnsure(count, unsure);
  }
  // Eight bits at a time, never across two words.
  std::size_t k = 0;
  for (; k + 8 <= count; k += 8) {
    const std::uint64_t mask = PairKeys8(states + k, mapping, keys + k);
    unsure[k / 64] |= mask << (k % 64);
  }
  if (k == count) return;
  std::uint32_t lastKeys[8];
  const std::uint64_t mask = LastPairKeys(states + k, count - k, mapping, lastKeys);
  std::copy(lastKeys, lastKeys + (count - k), keys + k);
  unsure[k / 64] |= mask << (k % 64);
}

// One more for the pair of every sure key among keys[0, count).
[[gnu::always_inline]] inline void AddSure(const std::uint32_t* keys, std::size_t count,
                                           std::uint8_t* counts) {
  for (std::size_t i = 0; i < count; ++i) {
    if (keys[i] >= kPairUnsure) continue;
    std::uint8_t& pair = counts[keys[i]];
    pair = static_cast<std::uint8_t>(pair + (pair != 255));
  }
}

[[gnu::always_inline]] inline void AddPairKeysBody(const State* states, std::size_t count,
                                                   const PairKeyMapping& given,
                                                   std::uint8_t* counts, std::uint64_t* unsure) {
  std::fill_n(unsure, (count + 63) / 64, 0);
  KeyMapping mapping;
  if (!KeyMappingOf(given, mapping)) return AllUnsure(count, unsure);
  // The counts lie all over the tally: each eight keys' are fetched as the
  // keys are made, and added kLag blocks later.
  constexpr std::size_t kLag = 4;
  std::uint32_t ring[kLag][8];
  std::size_t k = 0;
  std::size_t block = 0;
  for (; k + 8 <= count; k += 8, ++block) {
    std::uint32_t* const keys = ring[block % kLag];
    if (block >= kLag) AddSure(keys, 8, counts);
    const std::uint64_t mask = PairKeys8(states + k, mapping, keys);
    unsure[k / 64] |= mask << (k % 64);
    // Without a branch: the first pair stands in for the keys that add
    // nothing.
    for (std::size_t i = 0; i < 8; ++i) {
      __builtin_prefetch(counts + (keys[i] < kPairUnsure ? keys[i] : 0), 1);
    }
  }
  for (std::size_t left = std::min(block, kLag); left > 0; --left) {
    AddSure(ring[(block - left) % kLag], 8, counts);
  }
  if (k == count) return;
  std::uint32_t lastKeys[8];
  const std::uint64_t mask = LastPairKeys(states + k, count - k, mapping, lastKeys);
  AddSure(lastKeys, count - k, counts);
  unsure[k / 64] |= mask << (k % 64);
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
                                    const PairKeyMapping& mapping, std::uint32_t* keys,
                                    std::uint64_t* unsure) {
  PairKeysBody(states, count, mapping, keys, unsure);
}

void PairKeysBaseline(const State* states, std::size_t count, const PairKeyMapping& mapping,
                      std::uint32_t* keys, std::uint64_t* unsure) {
  PairKeysBody(states, count, mapping, keys, unsure);
}

NEBULA_AVX2_BUILD void AddPairKeysAvx2(const State* states, std::size_t count,
                                       const PairKeyMapping& mapping, std::uint8_t* counts,
                                       std::uint64_t* unsure) {
  AddPairKeysBody(states, count, mapping, counts, unsure);
}

void AddPairKeysBaseline(const State* states, std::size_t count, const PairKeyMapping& mapping,
                         std::uint8_t* counts, std::uint64_t* unsure) {
  AddPairKeysBody(states, count, mapping, counts, unsure);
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
              const PairKeyMapping& mapping, std::uint32_t* keys, std::uint64_t* unsure) {
  if (build == KernelBuild::kAvx2) return PairKeysAvx2(states, count, mapping, keys, unsure);
  PairKeysBaseline(states, count, mapping, keys, unsure);
}

void AddPairKeys(KernelBuild build, const State* states, std::size_t count,
                 const PairKeyMapping& mapping, std::uint8_t* counts, std::uint64_t* unsure) {
  if (build == KernelBuild::kAvx2) return AddPairKeysAvx2(states, count, mapping, counts, unsure);
  AddPairKeysBaseline(states, count, mapping, counts, unsure);
}

}  // namespace nebula
