// The exact shortcuts of a fast orbit trace, shared by the one-orbit and the
// many-lane forms: the same states, counts and failures as TraceOrbit's loop.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "render/render_places.h"
#include "render/orbit/arithmetic.h"
#include "render/orbit/trace_orbit.h"

namespace nebula {

// The count reaches 2^24 and then stops advancing: TraceOrbit raises there.
inline constexpr float kCountLimit = 16777216.0f;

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

// The extended-precision forms of the step's parts, out of line so that the
// double-precision path keeps its values in registers.
float ExtendedReal(float zr, float zi, float CReal);
float ExtendedImag(float zr, float zi, float CImag);
// The escape test in extended precision; false when the point escapes.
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
  const double quick = SquaredModulus(next);
  if (quick < kEscapeBelow) return true;
  return ExtendedBounded(next.zr, next.zi, quick);
}

[[noreturn]] void RaiseCountStall();

// The count after a pass: TraceOrbit's n <- n + 1 with its stall check.
inline float NextCount(float n) {
  if (n == kCountLimit) RaiseCountStall();
  return n + 1.0f;
}

// Once the orbit is known to cycle for ever, the loop runs on until n is no
// longer below Nmax: to ceil(Nmax), unless the count stalls at 2^24 first.
inline bool CountStallsInCycle(float Nmax) {
  return std::ceil(Nmax) > kCountLimit;
}
inline float FinalCountOfCycle(float Nmax) {
  return std::min(std::ceil(Nmax), kCountLimit);
}
// The class of an orbit known to stay bounded for ever, from that count.
inline float ClassOfBoundedOrbit(float Nmax) {
  return FinalCountOfCycle(Nmax) == Nmax ? kInsideOrbit : kOutsideOrbit;
}

// The length of the cycle finder's next window. Brent's method doubles it;
// growing it by a quarter finds a cycle sooner after the orbit has settled
// into it (about an eighth of the transient too late instead of about a half),
// and a cycle is still found once the windows outgrow its period.
inline std::uint64_t NextWindow(std::uint64_t window) {
  return window + window / 4 + 1;
}

// Brent's cycle finder over the orbit's states: `saved` is compared with
// every later state until the window runs out, then moves on.
struct CycleFinder {
  State saved{};
  std::uint64_t power = 1;
  std::uint64_t length = 0;

  // Returns true when `z` repeats the saved state: the orbit cycles with
  // period `length`.
  bool Found(const State& z) {
    ++length;
    if (z == saved) return true;
    if (length == power) {
      saved = z;
      power = NextWindow(power);
      length = 0;
    }
    return false;
  }
};

}  // namespace nebula
