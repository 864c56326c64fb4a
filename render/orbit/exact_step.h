// The exact orbit step and the exact loop, written once: z <- z^2 + c with
// each part evaluated in extended precision and rounded to single once, when
// stored, and the loop that follows an orbit from z = c until it escapes
// (modulus 2 or more) or Nmax steps are made. Every fast form of the step
// (see orbit.h) stores the same singles, and calls these parts for whatever
// it cannot prove.
#pragma once

#include "console/break_flag.h"
#include "render/orbit/arithmetic.h"
#include "render/orbit/orbit_places.h"

namespace nebula {

// The OrbitClass of an orbit.
inline constexpr float kOutsideOrbit = 1.0f;
inline constexpr float kInsideOrbit = 0.0f;

struct OrbitPoint {
  float zr = 0;
  float zi = 0;
};

// nr = zr^2 - zi^2 + cr, stored.
inline float ExactReal(float zr, float zi, float CReal) {
  const Extended er = zr;
  const Extended ei = zi;
  return StoreSingle((Square(er) - Square(ei)) + static_cast<Extended>(CReal), places::kOrbitReal);
}

// ni = 2 zr zi + ci, stored.
inline float ExactImag(float zr, float zi, float CImag) {
  const Extended er = zr;
  const Extended ei = zi;
  return StoreSingle((er * 2) * ei + static_cast<Extended>(CImag), places::kOrbitImag);
}

// The stored modulus r, taken from the stored nr and ni, not from their
// extended values.
inline float ExactModulus(float nr, float ni) {
  const Extended sum = Square(static_cast<Extended>(nr)) + Square(static_cast<Extended>(ni));
  return StoreSingle(SquareRoot(sum, places::kOrbitModulus), places::kOrbitModulus);
}

// One step of the orbit: the new point and, through `modulus`, its r.
inline OrbitPoint OrbitStep(OrbitPoint z, float CReal, float CImag, float& modulus) {
  const float nr = ExactReal(z.zr, z.zi, CReal);
  const float ni = ExactImag(z.zr, z.zi, CImag);
  modulus = ExactModulus(nr, ni);
  return {nr, ni};
}

// From 2^24 on the single count n + 1 rounds back to n, so only an escape
// can end the loop. Follows the orbit on from z with the exact step, plotting
// nothing and honouring a break: raises "Overflow" at the count when the
// orbit is proven never to escape (its state repeats bit for bit, or it is
// inside a trap disk), returns when it escapes. Made in cycle_proof.cpp by
// the same look-ahead as the fast form's.
void RaiseIfNeverEscapes(OrbitPoint z, float CReal, float CImag);

// The loop of TraceOrbit: calls visit(z) with every new point and returns
// the OrbitClass from the final count.
template <typename Visit>
float FollowOrbit(float CReal, float CImag, float Nmax, Visit&& visit) {
  float n = 0;
  float r = 0;
  OrbitPoint z{CReal, CImag};
  bool stalled = false;
  while (Nmax > n && r < 2) {
    CheckBreak();
    const float next = StoreSingle(static_cast<Extended>(n) + 1, places::kOrbitCount);
    // The count stops advancing here: a loop that would never end fails
    // before its first endless pass, every point before it visited.
    if (next == n && !stalled) {
      RaiseIfNeverEscapes(z, CReal, CImag);
      stalled = true;
    }
    n = next;
    z = OrbitStep(z, CReal, CImag, r);
    visit(z);
  }
  return n == Nmax ? kInsideOrbit : kOutsideOrbit;
}

}  // namespace nebula
