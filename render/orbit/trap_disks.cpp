#include "render/orbit/trap_disks.h"

#include <cmath>
#include <complex>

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

TrapDisk DiskOf(Complex centre, double r) {
  // Holds tests the squared distance in double: a margin keeps its rounding
  // on the inside.
  return TrapDisk{centre.real(), centre.imag(), r * r * (1 - 0x1p-30)};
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
  for (double share = 0.95; share > 0.3; share -= 0.15) {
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
  for (double r = 0.25; r > 0x1p-20; r *= 0.75) {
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
  if (q * (q + (x - 0.25)) < 0.25 * y * y * 1.01 + 1e-9) return FixedPointDisk(Complex(x, y));
  if ((x + 1) * (x + 1) + y * y < 0.0626) return TwoCycleDisk(Complex(x, y));
  return {};
}

}  // namespace nebula
