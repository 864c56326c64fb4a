#include "render/orbit/seen_points.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "render/orbit/double_step.h"
#include "render/orbit/exact_step.h"
#include "render/orbit/kernel_forms.h"
#include "render/orbit/vector4.h"
#include "render/orbit/vector_step.h"

namespace nebula {

namespace {

using vector4::Doubles;
using vector4::Floats;
using vector4::Ints;
using vector4::kWidth;
using vector4::Longs;

// A box's ends as vectors, taken out of the loop: the points written may be
// the box's own floats, as far as the compiler knows.
struct BoxEnds {
  explicit BoxEnds(const OrbitPointBox& box)
      : rLow(Doubles{} + static_cast<double>(box.rLow)),
        rHigh(Doubles{} + static_cast<double>(box.rHigh)),
        iLow(Doubles{} + static_cast<double>(box.iLow)),
        iHigh(Doubles{} + static_cast<double>(box.iHigh)) {}

  // -1 in the lanes whose point lies in the box.
  [[gnu::always_inline]] Longs Holds(const Doubles& zr, const Doubles& zi) const {
    return (zr >= rLow) & (zr <= rHigh) & (zi >= iLow) & (zi <= iHigh);
  }

  Doubles rLow;
  Doubles rHigh;
  Doubles iLow;
  Doubles iHigh;
};

using vector4::Avx2Form;
using vector4::BaselineForm;

// The unseen escapes among four sample points of one cr, as bits. The first
// step is StepFour's from c itself, its singles proven the same way.
template <class Form>
[[gnu::always_inline]] inline unsigned UnseenFour(bool plotted, const BoxEnds& mapped,
                                                  const BoxEnds& written, const Doubles& cReal,
                                                  const float* ci) {
  Floats singles;
  vector4::Load(singles, ci);
  const Doubles cImag = Form::Widen(singles);
  const Doubles difference = cReal * cReal - cImag * cImag;
  const Doubles real = difference + cReal;
  const Doubles product = (cReal * 2) * cImag;
  const Doubles imag = product + cImag;
  const Doubles realMargin = (vector4::Magnitude(difference) + vector4::Magnitude(real)) * kSlack;
  const Doubles imagMargin = (vector4::Magnitude(product) + vector4::Magnitude(imag)) * kSlack;
  const Floats nr = __builtin_convertvector(real - realMargin, Floats);
  const Floats ni = __builtin_convertvector(imag - imagMargin, Floats);
  const Ints proven = ((Ints) __builtin_convertvector(real + realMargin, Floats) == (Ints)nr) &
                      ((Ints) __builtin_convertvector(imag + imagMargin, Floats) == (Ints)ni);
  const Doubles nrd = Form::Widen(nr);
  const Doubles nid = Form::Widen(ni);
  const Doubles quick = nrd * nrd + nid * nid;
  Longs out = (quick >= kEscapeAbove) & (quick < kRootFarFromOverflow);
  if (plotted) out &= mapped.Holds(nrd, nid) & ~written.Holds(nrd, nid);
  return Form::Bits(proven) & Form::Bits(out);
}

// Which of the sample points (cr, ci) with ci in [low, high] are unseen
// escapes, where that is the same for all, told from bounds on the exact
// values of their first step. The step stores the single of
// (cr^2 - ci^2) + cr and of (2 cr) ci + ci, evaluated in extended: each part
// within 2^-23 of its terms (|cr^2 - ci^2| + |sum|, and |2 cr ci| + |sum|) of
// the exact value, and 2^-140 besides where it is a denormal single. The
// exact values over the range are bounded in double, each bound within
// 2^-50 of the terms: margins of 2^-22 of the terms hold both, so every
// stored point lies in the box of these bounds, and its modulus within both
// margins of the exact one, |c| |c + 1|, whose bounds a room of 2^-40 keeps
// beyond their roundings. A block whose points surely stay inside goes to
// the lanes whole; one whose points all surely escape into the unseen box
// is left out whole.
enum class BlockOf { kUnseen, kUnseenSecond, kSeen, kMixed };

// A closed interval that holds a value, and the bounds of its square and of
// a product, each end within 2^-52 of the result.
struct Interval {
  double low;
  double high;

  double Magnitude() const { return std::max(std::fabs(low), std::fabs(high)); }
  Interval Squared() const {
    const double least = low <= 0 && high >= 0 ? 0 : std::min(low * low, high * high);
    return {least, std::max(low * low, high * high)};
  }
  Interval Times(const Interval& other) const {
    const double a = low * other.low;
    const double b = low * other.high;
    const double c = high * other.low;
    const double d = high * other.high;
    return {std::min(std::min(a, b), std::min(c, d)), std::max(std::max(a, b), std::max(c, d))};
  }
};

// Whether a point in [real] x [imag] is surely in the mapped box and
// outside the written one.
inline bool InUnseenBox(const UnseenEscapes& unseen, const Interval& real, const Interval& imag) {
  const OrbitPointBox& mapped = unseen.mapped;
  const OrbitPointBox& written = unseen.written;
  return real.low >= mapped.rLow && real.high <= mapped.rHigh && imag.low >= mapped.iLow &&
         imag.high <= mapped.iHigh &&
         (real.high < written.rLow || real.low > written.rHigh || imag.high < written.iLow ||
          imag.low > written.iHigh);
}

// Of a block whose first states lie in [real] x [imag] and surely stayed
// inside, and are unseen where that counts: whether every second step, as
// bounded like the first, surely escapes unseen. The margins hold the same
// way: from singles in the box, the terms are bounded by the intervals.
inline bool SecondStepsUnseen(const UnseenEscapes& unseen, double cr, const Interval& ci,
                              const Interval& real, const Interval& imag) {
  constexpr double kRoom = 0x1p-40;
  const Interval realSquared = real.Squared();
  const Interval imagSquared = imag.Squared();
  const Interval product = real.Times(imag);
  const double realMargin =
      (2 * (realSquared.high + imagSquared.high) + std::fabs(cr)) * 0x1p-22 + 0x1p-140;
  const double imagMargin = (4 * product.Magnitude() + ci.Magnitude()) * 0x1p-22 + 0x1p-140;
  const Interval nextReal{realSquared.low - imagSquared.high + cr - realMargin,
                          realSquared.high - imagSquared.low + cr + realMargin};
  const Interval nextImag{2 * product.low + ci.low - imagMargin,
                          2 * product.high + ci.high + imagMargin};
  // The least distance from 0 along each axis.
  const double r = std::max(0.0, std::max(nextReal.low, -nextReal.high));
  const double i = std::max(0.0, std::max(nextImag.low, -nextImag.high));
  if (!((r * r + i * i) * (1 - kRoom) >= kEscapeAbove)) return false;
  return !unseen.plotted || InUnseenBox(unseen, nextReal, nextImag);
}

inline BlockOf BlockKind(const UnseenEscapes& unseen, double cr, double low, double high) {
  constexpr double kFar = 0x1p20;  // nothing overflows
  if (!(std::fabs(cr) <= kFar && std::fabs(low) <= kFar && std::fabs(high) <= kFar &&
        low <= high)) {
    return BlockOf::kMixed;
  }
  constexpr double kRoom = 0x1p-40;
  // Squares and the products below of singles are exact in double.
  const double crSquared = cr * cr;
  const double leastSquare = low <= 0 && high >= 0 ? 0 : std::min(low * low, high * high);
  const double mostSquare = std::max(low * low, high * high);
  const double largest = std::max(std::fabs(low), std::fabs(high));
  const double realMargin = (2 * crSquared + 2 * mostSquare + std::fabs(cr)) * 0x1p-22 + 0x1p-140;
  const double imagMargin = (4 * std::fabs(cr) + 1) * largest * 0x1p-22 + 0x1p-140;
  const double realLow = crSquared + cr - mostSquare - realMargin;
  const double realHigh = crSquared + cr - leastSquare + realMargin;
  const double factor = 2 * cr + 1;
  const double imagLow = std::min(factor * low, factor * high) - imagMargin;
  const double imagHigh = std::max(factor * low, factor * high) + imagMargin;
  const double margins = realMargin + imagMargin;
  const double shifted = (cr + 1) * (cr + 1);
  const double most = std::sqrt((crSquared + mostSquare) * (shifted + mostSquare) * (1 + kRoom));
  const Interval real{realLow, realHigh};
  const Interval imag{imagLow, imagHigh};
  // None escapes: the lanes take them all, or none escapes unseen later.
  if ((most + margins) * (most + margins) * (1 + kRoom) < kEscapeBelow) {
    const bool firstUnseen = !unseen.plotted || InUnseenBox(unseen, real, imag);
    return unseen.secondStep && firstUnseen &&
                   SecondStepsUnseen(unseen, cr, {low, high}, real, imag)
               ? BlockOf::kUnseenSecond
               : BlockOf::kSeen;
  }
  const double least = std::sqrt((crSquared + leastSquare) * (shifted + leastSquare) * (1 - kRoom));
  if (!(least - margins > 0 &&
        (least - margins) * (least - margins) * (1 - kRoom) >= kEscapeAbove)) {
    return BlockOf::kMixed;
  }
  return !unseen.plotted || InUnseenBox(unseen, real, imag) ? BlockOf::kUnseen : BlockOf::kMixed;
}

// The least and the greatest of `count` values, a multiple of kWidth; false
// where one is not a number.
[[gnu::always_inline]] inline bool RangeOf(const float* values, std::size_t count, float& low,
                                           float& high) {
  Floats least;
  vector4::Load(least, values);
  Floats greatest = least;
  Ints numbers = least == least;
  for (std::size_t k = kWidth; k < count; k += kWidth) {
    Floats four;
    vector4::Load(four, values + k);
    least = four < least ? four : least;
    greatest = four > greatest ? four : greatest;
    numbers &= four == four;
  }
  low = std::min(std::min(least[0], least[1]), std::min(least[2], least[3]));
  high = std::max(std::max(greatest[0], greatest[1]), std::max(greatest[2], greatest[3]));
  return (numbers[0] & numbers[1] & numbers[2] & numbers[3]) != 0;
}

// Takes the values ci[from, from + lanes) whose bits in `unseenBits` are
// clear, in order, while `out` has room; true when it filled up.
[[gnu::always_inline]] inline bool TakeSeen(const float* ci, std::size_t from, std::size_t lanes,
                                            unsigned unseenBits, float* out, std::size_t room,
                                            SeenCopy& copy, std::uint64_t& steps) {
  if (copy.copied + lanes <= room) {
    // Room for every lane: each is written, and kept when it is seen.
    for (std::size_t k = 0; k < lanes; ++k) {
      out[copy.copied] = ci[from + k];
      copy.copied += (unseenBits >> k & 1) ^ 1;
    }
    steps += static_cast<unsigned>(std::popcount(unseenBits));
    copy.taken = from + lanes;
    return copy.copied == room;
  }
  // The room may end inside: the values after its last seen one are left.
  for (std::size_t k = 0; k < lanes; ++k) {
    if (copy.copied == room) {
      copy.taken = from + k;
      return true;
    }
    if ((unseenBits >> k & 1) != 0) {
      ++steps;
    } else {
      out[copy.copied++] = ci[from + k];
    }
  }
  copy.taken = from + lanes;
  return copy.copied == room;
}

// Up to four values at ci[i], a point at a time; true when the room filled.
template <class Form>
[[gnu::always_inline]] inline bool TakeFew(bool plotted, const BoxEnds& mapped,
                                           const BoxEnds& written, const Doubles& cReal,
                                           const float* ci, std::size_t i, std::size_t lanes,
                                           float* out, std::size_t room, SeenCopy& copy,
                                           std::uint64_t& steps) {
  float four[kWidth];
  for (std::size_t k = 0; k < kWidth; ++k) four[k] = ci[i + std::min(k, lanes - 1)];
  const unsigned unseenBits =
      UnseenFour<Form>(plotted, mapped, written, cReal, four) & ((1u << lanes) - 1);
  const bool filled = TakeSeen(four, 0, lanes, unseenBits, out, room, copy, steps);
  copy.taken += i;
  return filled;
}

// Whether the sample points (cr, ci[k]), k < count, surely all stay inside
// at the first step: then the test of each point alone finds none of them
// unseen.
inline bool NoneEscapesFirst(const UnseenEscapes& unseen, float cr, const float* ci,
                             std::size_t count) {
  float low = ci[0];
  float high = ci[0];
  for (std::size_t k = 0; k < count; ++k) {
    if (!(ci[k] == ci[k])) return false;
    low = std::min(low, ci[k]);
    high = std::max(high, ci[k]);
  }
  const BlockOf kind = BlockKind(unseen, cr, low, high);
  return kind == BlockOf::kSeen || kind == BlockOf::kUnseenSecond;
}

template <class Form>
[[gnu::always_inline]] inline SeenCopy CopySeenPointsBody(const UnseenEscapes& unseen, float cr,
                                                          const float* ci, std::size_t count,
                                                          std::size_t first, float* out,
                                                          std::size_t room, std::uint64_t& steps) {
  const bool plotted = unseen.plotted;
  const BoxEnds mapped(unseen.mapped);
  const BoxEnds written(unseen.written);
  const Doubles cReal = Doubles{} + static_cast<double>(cr);
  SeenCopy copy;
  if (room == 0) return copy;
  // Along a pass the unseen escapes come in long runs: a block of values
  // is mostly told at once, and a group mostly all seen or all unseen. The
  // blocks lie at fixed places along the pass, so that the points left out
  // are the same however the pass is cut into copies (a block's bounds may
  // leave out points that the test of each point alone keeps). `out` never
  // passes ci.
  constexpr std::size_t kBlock = kSeenBlock;
  static_assert(kBlock % (2 * kWidth) == 0);
  // The values before the first block: where they surely all stay inside
  // at the first step, each alone is seen too, so they are copied at once.
  // That also resumes a block of seen points that a room cut.
  const std::size_t head = std::min(count, (kBlock - first % kBlock) % kBlock);
  if (head > 0 && NoneEscapesFirst(unseen, cr, ci, head)) {
    const std::size_t taken = std::min(head, room);
    std::memmove(out, ci, taken * sizeof(float));
    copy = {taken, taken};
    if (copy.copied == room) return copy;
  }
  for (std::size_t i = copy.taken; i < head; i += kWidth) {
    if (TakeFew<Form>(plotted, mapped, written, cReal, ci, i, std::min(kWidth, head - i), out, room,
                      copy, steps)) {
      return copy;
    }
  }
  std::size_t i = copy.taken;
  // Within a run of unseen blocks, eight blocks at a time where all are
  // told unseen at once: the bounds of a narrower range are narrower, so
  // each block alone would be told unseen too.
  constexpr std::size_t kRunBlock = 8 * kBlock;
  bool inUnseenRun = false;
  for (; i + 2 * kWidth <= count; i += 2 * kWidth) {
    if (inUnseenRun && (first + i) % kRunBlock == 0 && i + kRunBlock <= count) {
      float low;
      float high;
      if (RangeOf(ci + i, kRunBlock, low, high) &&
          BlockKind(unseen, cr, low, high) == BlockOf::kUnseen) {
        steps += kRunBlock;
        copy.taken = i + kRunBlock;
        i += kRunBlock - 2 * kWidth;
        continue;
      }
    }
    if ((first + i) % kBlock == 0 && i + kBlock <= count) {
      float low;
      float high;
      BlockOf kind =
          RangeOf(ci + i, kBlock, low, high) ? BlockKind(unseen, cr, low, high) : BlockOf::kMixed;
      if (kind == BlockOf::kSeen && copy.copied + kBlock > room) {
        // As many as there is room for; the next copy takes the rest as
        // its head.
        const std::size_t taken = room - copy.copied;
        std::memmove(out + copy.copied, ci + i, taken * sizeof(float));
        copy = {i + taken, room};
        return copy;
      }
      if (kind == BlockOf::kSeen) {
        std::memmove(out + copy.copied, ci + i, kBlock * sizeof(float));
        copy.copied += kBlock;
      }
      if (kind == BlockOf::kUnseen) steps += kBlock;
      if (kind == BlockOf::kUnseenSecond) steps += 2 * kBlock;
      inUnseenRun = kind == BlockOf::kUnseen;
      if (kind != BlockOf::kMixed) {
        copy.taken = i + kBlock;
        if (copy.copied == room) return copy;
        i += kBlock - 2 * kWidth;
        continue;
      }
    }
    const unsigned unseenBits = UnseenFour<Form>(plotted, mapped, written, cReal, ci + i) |
                                UnseenFour<Form>(plotted, mapped, written, cReal, ci + i + kWidth)
                                    << kWidth;
    if (unseenBits == 0xff) {
      steps += 2 * kWidth;
      copy.taken = i + 2 * kWidth;
      continue;
    }
    if (unseenBits == 0 && copy.copied + 2 * kWidth <= room) {
      std::memmove(out + copy.copied, ci + i, 2 * kWidth * sizeof(float));
      copy.copied += 2 * kWidth;
      copy.taken = i + 2 * kWidth;
      if (copy.copied == room) return copy;
      continue;
    }
    if (TakeSeen(ci, i, 2 * kWidth, unseenBits, out, room, copy, steps)) return copy;
  }
  for (; i < count; i += kWidth) {
    if (TakeFew<Form>(plotted, mapped, written, cReal, ci, i, std::min(kWidth, count - i), out,
                      room, copy, steps)) {
      return copy;
    }
  }
  return copy;
}

NEBULA_AVX2_BUILD SeenCopy CopySeenPointsAvx2(const UnseenEscapes& unseen, float cr,
                                              const float* ci, std::size_t count, std::size_t first,
                                              float* out, std::size_t room, std::uint64_t& steps) {
  return CopySeenPointsBody<Avx2Form>(unseen, cr, ci, count, first, out, room, steps);
}

SeenCopy CopySeenPointsBaseline(const UnseenEscapes& unseen, float cr, const float* ci,
                                std::size_t count, std::size_t first, float* out, std::size_t room,
                                std::uint64_t& steps) {
  return CopySeenPointsBody<BaselineForm>(unseen, cr, ci, count, first, out, room, steps);
}

}  // namespace

SeenCopy CopySeenPoints(const UnseenEscapes& unseen, float cr, const float* ci, std::size_t count,
                        std::size_t first, float* out, std::size_t room, std::uint64_t& steps,
                        KernelBuild kernels) {
  if (!unseen.any) {
    const std::size_t taken = std::min(count, room);
    if (out != ci) std::copy(ci, ci + taken, out);
    return {taken, taken};
  }
  return kernels == KernelBuild::kAvx2
             ? CopySeenPointsAvx2(unseen, cr, ci, count, first, out, room, steps)
             : CopySeenPointsBaseline(unseen, cr, ci, count, first, out, room, steps);
}

}  // namespace nebula
