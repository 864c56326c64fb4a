// The double shortcut of the exact step: the step's sums made in double
// precision, with an error bound that proves when they round to the singles
// the extended evaluation stores. What the bound cannot prove is made by the
// exact step itself (exact_step.h).
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#include "render/orbit/arithmetic.h"

namespace nebula {

// A state of an orbit, as the fast forms keep it.
struct State {
  float zr;
  float zi;
  // Bit for bit: the same state has the same future.
  bool operator==(const State& other) const {
    return std::bit_cast<std::uint64_t>(*this) == std::bit_cast<std::uint64_t>(other);
  }
};

// The stored modulus r = single(sqrt(s)) is below 2 exactly when the squared
// modulus s is below this threshold: both roundings are monotonic, so the
// threshold is the least extended s whose rounded root reaches 2.
extern const Extended kEscapeThreshold;

// Double-precision shortcuts. A square or a doubled product of singles is
// exact in double as in extended, so the double and the extended value of a
// sum of such terms differ only by their roundings: together less than
// 2^-52 of (|term| + |sum|). When every value within four times that distance
// of the double result rounds to one single, the extended result rounds to
// it as well. Otherwise, and near zero, overflow or the escape threshold, the
// step is made in extended precision.
inline constexpr double kSlack = 0x1p-50;
inline constexpr double kTiny = 0x1p-100;

// The single nearest to `sum`, the double form of an extended expression of
// `term` plus a single; false when it cannot be trusted.
inline bool TrustedSingle(double sum, double term, float& single) {
  const double margin = (std::fabs(term) + std::fabs(sum)) * kSlack;
  single = static_cast<float>(sum);
  return std::fabs(sum) > kTiny && static_cast<float>(sum - margin) == single &&
         static_cast<float>(sum + margin) == single && !std::isinf(single);
}

// A squared modulus in double below this is certainly below the threshold;
// one at or above kEscapeAbove is certainly past it, and one below
// kRootFarFromOverflow has a root far from overflowing a single.
extern const double kEscapeBelow;
extern const double kEscapeAbove;
inline constexpr double kRootFarFromOverflow = 1e76;

// The exact step's parts, out of line so that the double-precision path
// keeps its values in registers.
float ExtendedReal(float zr, float zi, float CReal);
float ExtendedImag(float zr, float zi, float CImag);
// The exact escape test of a point whose squared modulus in double is
// `quick`; false when the point escapes.
bool ExtendedBounded(float nr, float ni, double quick);

// The two sums of a step in double precision, with the terms they add.
struct DoubleSums {
  double difference;  // zr^2 - zi^2
  double real;        // difference + CReal
  double product;     // 2 zr zi
  double imag;        // product + CImag
};

inline DoubleSums SumsOf(const State& z, float CReal, float CImag) {
  const double zr = z.zr;
  const double zi = z.zi;
  const double difference = zr * zr - zi * zi;
  const double product = (zr * 2) * zi;
  return {difference, difference + static_cast<double>(CReal), product,
          product + static_cast<double>(CImag)};
}

inline double SquaredModulus(const State& z) {
  return static_cast<double>(z.zr) * z.zr + static_cast<double>(z.zi) * z.zi;
}

// The escape test of a state a step made, whose squared modulus in double
// is `quick`: the double value decides far from the threshold, extended
// evaluation near it.
inline bool StaysInside(const State& next, double quick) {
  return quick < kEscapeBelow || ExtendedBounded(next.zr, next.zi, quick);
}

// One step as TraceOrbit makes it; returns false when the point escapes.
inline bool Step(State& z, float CReal, float CImag) {
  const DoubleSums sums = SumsOf(z, CReal, CImag);
  State next;
  if (!TrustedSingle(sums.real, sums.difference, next.zr)) {
    next.zr = ExtendedReal(z.zr, z.zi, CReal);
  }
  if (!TrustedSingle(sums.imag, sums.product, next.zi)) {
    next.zi = ExtendedImag(z.zr, z.zi, CImag);
  }
  z = next;
  return StaysInside(next, SquaredModulus(next));
}

}  // namespace nebula
