#include "render/orbit/trap_disks.h"

#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <limits>

#include "render/orbit/kernel_forms.h"
#include "render/orbit/vector4.h"

namespace nebula {

namespace {

using Complex = std::complex<double>;

// Every state of a proven disk chain has a modulus below this, so no state in
// it escapes and no step in it overflows.
constexpr double kSafeModulus = 1.9;

// The step's roundings move a state less than this from z^2 + c: the
// extended difference and sum are each off by at most 2^-64 of values below
// 8, and the stored single by at most half an ulp of a value below 2, 2^-24;
// in modulus, all of it stays below 2^-23.
constexpr double kStepRounding = 0x1.8p-23;

// Upward margins for the double arithmetic of the bounds below, far above
// its rounding errors on values of this size.
constexpr double kRelative = 1 + 0x1p-40;
constexpr double kAbsolute = 0x1p-40;

// The regions' cheap tests, and the least 2-cycle disk tried.
constexpr double kCardioidSlack = 1.01;
constexpr double kCardioidRoom = 1e-9;
constexpr double kTwoCycleReach = 0.0626;
constexpr double kLeastTwoCycleRadius = 0x1p-20;

double Modulus(Complex z) {
  return std::sqrt(std::norm(z)) * kRelative;
}

// An upper bound of |z| without a square root, for the residuals: those are
// rounding errors, far below the step's own, so the bound's looseness costs
// the disks nothing.
double ModulusBound(Complex z) {
  return (std::fabs(z.real()) + std::fabs(z.imag())) * kRelative;
}

// One step from a disk around w towards `target`: for every z within r of w,
// the stored next state lies within Reach(r) of the target, since z = w + d
// gives z^2 + c - target = (w^2 + c - target) + 2 w d + d^2.
struct Link {
  Link(Complex w, Complex target, Complex c)
      : residual(ModulusBound(w * w + c - target) + kAbsolute), modulus(Modulus(w)) {}

  double Reach(double r) const {
    const double spread = (2 * modulus * r + r * r) * kRelative;
    return (residual + spread + kStepRounding) * kRelative;
  }

  // No state within r of w escapes.
  bool Safe(double r) const { return modulus + r < kSafeModulus; }

  double residual;
  double modulus;
};

// The principal square root. Only a disk's centre comes from it, so it need
// not be correctly rounded (the bounds measure how far off the centre is);
// this form spares the library's careful one, which every traced point
// near the two regions asks for.
Complex RootOf(Complex z) {
  const double modulus = std::sqrt(std::norm(z));
  const double real = std::sqrt((modulus + z.real()) / 2);
  const double imag = std::copysign(std::sqrt((modulus - z.real()) / 2), z.imag());
  return {real, imag};
}

// Holds tests the squared distance in double: a margin keeps its rounding
// on the inside.
constexpr double kInsideMargin = 1 - 0x1p-30;

TrapDisk DiskOf(Complex centre, double r) {
  return TrapDisk{centre.real(), centre.imag(), r * r * kInsideMargin};
}

// The shares of the widest radius tried, widest first.
constexpr std::size_t kShares = 5;
constexpr std::array<double, kShares> SharesTried() {
  std::array<double, kShares> shares{};
  std::size_t k = 0;
  for (double share = 0.95; share > 0.3; share -= 0.15) shares[k++] = share;
  return shares;
}

// The main cardioid: the fixed point w with |2 w| < 1 attracts. A disk of
// radius r maps into itself while 2 |w| r + r^2, with the roundings, stays
// below r: nearly up to r = 1 - |2 w|. The widest one proven is taken, the
// sooner for orbits to reach it.
TrapDisk FixedPointDisk(Complex c) {
  const Complex w = (1.0 - RootOf(1.0 - 4.0 * c)) / 2.0;
  const Link stay(w, w, c);
  const double widest = 1 - 2 * stay.modulus;
  if (!(widest > 0)) return {};
  for (const double share : SharesTried()) {
    const double r = widest * share;
    if (stay.Safe(r) && stay.Reach(r) <= r) return DiskOf(w, r);
  }
  return {};
}

// The disk of radius 1/4 around -1: the 2-cycle w1, w2 attracts. A disk
// around w1 maps into one around w2, which maps back inside the first.
TrapDisk TwoCycleDisk(Complex c) {
  const Complex root = RootOf(-3.0 - 4.0 * c);
  const Complex w1 = (-1.0 + root) / 2.0;
  const Complex w2 = (-1.0 - root) / 2.0;
  const Link there(w1, w2, c);
  const Link back(w2, w1, c);
  for (double r = 0.25; r > kLeastTwoCycleRadius; r *= 0.75) {
    const double r2 = there.Reach(r);
    if (there.Safe(r) && back.Safe(r2) && back.Reach(r2) <= r) return DiskOf(w1, r);
  }
  return {};
}

}  // namespace

TrapDisk TrapDiskFor(float CReal, float CImag) {
  const double x = CReal;
  const double y = CImag;
  // Cheap tests first: most sample points lie in neither region. Both are a
  // little wider than the exact regions; the disks themselves are proven.
  const double q = (x - 0.25) * (x - 0.25) + y * y;
  if (q * (q + (x - 0.25)) < 0.25 * y * y * kCardioidSlack + kCardioidRoom) {
    return FixedPointDisk(Complex(x, y));
  }
  if ((x + 1) * (x + 1) + y * y < kTwoCycleReach) return TwoCycleDisk(Complex(x, y));
  return {};
}

namespace {

using vector4::Doubles;
using vector4::Floats;
using vector4::kWidth;
using vector4::Longs;

// The same operations as the scalar form's, in the same order, lane by lane
// (std::complex's too: a double minus a complex negates it and adds, and
// products are ac - bd, ad + bc), so every lane rounds as TrapDiskFor does.
struct Complexes {
  Doubles re;
  Doubles im;
};

[[gnu::always_inline]] inline Doubles Abs(const Doubles& x) {
  return (Doubles)((Longs)x & std::numeric_limits<std::int64_t>::max());
}

[[gnu::always_inline]] inline Doubles Select(const Longs& mask, const Doubles& yes,
                                             const Doubles& no) {
  return (Doubles)(((Longs)yes & mask) | ((Longs)no & ~mask));
}

template <class Form>
struct Roots;

// Both forms take the correctly rounded root, as std::sqrt does.
template <>
struct Roots<vector4::BaselineForm> {
  [[gnu::always_inline]] static inline Doubles Of(const Doubles& x) {
    __m128d halves[2];
    std::memcpy(halves, &x, sizeof x);
    halves[0] = _mm_sqrt_pd(halves[0]);
    halves[1] = _mm_sqrt_pd(halves[1]);
    Doubles roots;
    std::memcpy(&roots, halves, sizeof roots);
    return roots;
  }
};

#if !defined(__clang__)
template <>
struct Roots<vector4::Avx2Form> {
  [[gnu::always_inline]] static inline Doubles Of(const Doubles& x) {
    Doubles roots;
    asm("vsqrtpd %1, %0" : "=x"(roots) : "x"(x));
    return roots;
  }
};
#endif

template <class Form>
[[gnu::always_inline]] inline Complexes RootsOf(const Complexes& z) {
  const Doubles modulus = Roots<Form>::Of(z.re * z.re + z.im * z.im);
  const Doubles real = Roots<Form>::Of((modulus + z.re) / 2.0);
  const Doubles imag = Roots<Form>::Of((modulus - z.re) / 2.0);
  const Longs sign = Longs{} + std::numeric_limits<std::int64_t>::min();
  return {real, (Doubles)(((Longs)imag & ~sign) | ((Longs)z.im & sign))};
}

template <class Form>
struct Links {
  Links(const Complexes& w, const Complexes& target, const Complexes& c) {
    const Doubles squareRe = w.re * w.re - w.im * w.im;
    const Doubles squareIm = w.re * w.im + w.im * w.re;
    const Doubles offRe = (squareRe + c.re) - target.re;
    const Doubles offIm = (squareIm + c.im) - target.im;
    residual = (Abs(offRe) + Abs(offIm)) * kRelative + kAbsolute;
    modulus = Roots<Form>::Of(w.re * w.re + w.im * w.im) * kRelative;
  }

  [[gnu::always_inline]] Doubles Reach(const Doubles& r) const {
    const Doubles spread = (2.0 * modulus * r + r * r) * kRelative;
    return (residual + spread + kStepRounding) * kRelative;
  }
  [[gnu::always_inline]] Longs Safe(const Doubles& r) const { return modulus + r < kSafeModulus; }

  Doubles residual;
  Doubles modulus;
};

struct FourDisks {
  Complexes centre;
  Doubles radius;  // below 0: none proven
};

template <class Form>
[[gnu::always_inline]] inline void FixedPointDisks(const Complexes& c, const Longs& lanes,
                                                   FourDisks& disks) {
  const Complexes rooted = RootsOf<Form>({-(4.0 * c.re) + 1.0, -(4.0 * c.im)});
  const Complexes w{(-rooted.re + 1.0) / 2.0, (-rooted.im) / 2.0};
  const Links<Form> stay(w, w, c);
  const Doubles widest = 1.0 - 2.0 * stay.modulus;
  Longs open = lanes & (widest > 0.0);
  for (const double share : SharesTried()) {
    if (Form::Bits(open) == 0) break;
    const Doubles r = widest * share;
    const Longs proven = open & stay.Safe(r) & (stay.Reach(r) <= r);
    disks.radius = Select(proven, r, disks.radius);
    open &= ~proven;
  }
  disks.centre.re = Select(lanes, w.re, disks.centre.re);
  disks.centre.im = Select(lanes, w.im, disks.centre.im);
}

template <class Form>
[[gnu::always_inline]] inline void TwoCycleDisks(const Complexes& c, const Longs& lanes,
                                                 FourDisks& disks) {
  const Complexes root = RootsOf<Form>({-(4.0 * c.re) + -3.0, -(4.0 * c.im)});
  const Complexes w1{(root.re + -1.0) / 2.0, root.im / 2.0};
  const Complexes w2{(-root.re + -1.0) / 2.0, (-root.im) / 2.0};
  const Links<Form> there(w1, w2, c);
  const Links<Form> back(w2, w1, c);
  Longs open = lanes;
  for (double r = 0.25; r > kLeastTwoCycleRadius && Form::Bits(open) != 0; r *= 0.75) {
    const Doubles radius = Doubles{} + r;
    const Doubles r2 = there.Reach(radius);
    const Longs proven = open & there.Safe(radius) & back.Safe(r2) & (back.Reach(r2) <= radius);
    disks.radius = Select(proven, radius, disks.radius);
    open &= ~proven;
  }
  disks.centre.re = Select(lanes, w1.re, disks.centre.re);
  disks.centre.im = Select(lanes, w1.im, disks.centre.im);
}

template <class Form>
[[gnu::always_inline]] inline void FourDisksBody(float CReal, const float* CImags, TrapDisk* out) {
  Floats singles;
  vector4::Load(singles, CImags);
  const Doubles x = Doubles{} + static_cast<double>(CReal);
  const Doubles y = Form::Widen(singles);
  const Doubles q = (x - 0.25) * (x - 0.25) + y * y;
  const Longs cardioid = q * (q + (x - 0.25)) < 0.25 * y * y * kCardioidSlack + kCardioidRoom;
  const Longs twoCycle = ~cardioid & ((x + 1) * (x + 1) + y * y < kTwoCycleReach);
  FourDisks disks{{Doubles{}, Doubles{}}, Doubles{} - 1.0};
  const Complexes c{x, y};
  if (Form::Bits(cardioid) != 0) FixedPointDisks<Form>(c, cardioid, disks);
  if (Form::Bits(twoCycle) != 0) TwoCycleDisks<Form>(c, twoCycle, disks);
  // A lane without a proven radius has no disk, whatever its centre.
  const Longs proven = disks.radius > 0.0;
  const Doubles squared = disks.radius * disks.radius * kInsideMargin;
  for (std::size_t k = 0; k < kWidth; ++k) {
    out[k] =
        proven[k] != 0 ? TrapDisk{disks.centre.re[k], disks.centre.im[k], squared[k]} : TrapDisk{};
  }
}

NEBULA_AVX2_BUILD void FourDisksAvx2(float CReal, const float* CImags, TrapDisk* out) {
  FourDisksBody<vector4::Avx2Form>(CReal, CImags, out);
}

void FourDisksBaseline(float CReal, const float* CImags, TrapDisk* out) {
  FourDisksBody<vector4::BaselineForm>(CReal, CImags, out);
}

}  // namespace

void TrapDisksFor(float CReal, const float* CImags, std::size_t count, TrapDisk* disks,
                  KernelBuild kernels) {
  const auto four = kernels == KernelBuild::kAvx2 ? FourDisksAvx2 : FourDisksBaseline;
  std::size_t i = 0;
  for (; i + kWidth <= count; i += kWidth) four(CReal, CImags + i, disks + i);
  if (i == count) return;
  float rest[kWidth];
  TrapDisk restDisks[kWidth];
  for (std::size_t k = 0; k < kWidth; ++k) rest[k] = CImags[std::min(i + k, count - 1)];
  four(CReal, rest, restDisks);
  std::copy(restDisks, restDisks + (count - i), disks + i);
}

}  // namespace nebula
