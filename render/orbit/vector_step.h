// One orbit step of four lanes in double precision, and which lanes the
// double shortcut proves: for those, the singles are the ones the extended
// evaluation stores. Shared by the kernels that are built twice; it is
// always inlined into them.
#pragma once

#include <limits>

#include "render/orbit/double_step.h"
#include "render/orbit/vector4.h"

namespace nebula::vector4 {

struct ProvenStep {
  Floats nr;  // the new state as singles, where proven
  Floats ni;
  Doubles nrd;  // the same, as doubles
  Doubles nid;
  Longs proven;        // -1 in the lanes where both parts are proven
  Ints provenSingles;  // the same, one 32-bit lane each
};

// The step's singles from its two sums and margins that bound the sums'
// roundings: both ends of each interval round to the same single, compared
// bit for bit so that a zero's sign is proven too; then so does every value
// between them, the double and the extended result included, and that
// single is the step's.
[[gnu::always_inline]] inline void RoundFour(const Doubles& real, const Doubles& imag,
                                             const Doubles& realMargin, const Doubles& imagMargin,
                                             ProvenStep& step) {
  step.nr = __builtin_convertvector(real - realMargin, Floats);
  step.ni = __builtin_convertvector(imag - imagMargin, Floats);
  step.provenSingles =
      ((Ints) __builtin_convertvector(real + realMargin, Floats) == (Ints)step.nr) &
      ((Ints) __builtin_convertvector(imag + imagMargin, Floats) == (Ints)step.ni);
  step.proven = __builtin_convertvector(step.provenSingles, Longs);
  step.nrd = __builtin_convertvector(step.nr, Doubles);
  step.nid = __builtin_convertvector(step.ni, Doubles);
}

// |x| for every lane: vector casts reinterpret the bits, and this clears the
// sign bit.
[[gnu::always_inline]] inline Doubles Magnitude(const Doubles& x) {
  return (Doubles)((Longs)x & std::numeric_limits<std::int64_t>::max());
}

// The step with zr * zr and zi * zi given: a kernel that has them from its
// escape test need not multiply again. Each margin is kSlack times
// |term| + |sum|.
[[gnu::always_inline]] inline void StepFour(const Doubles& zr, const Doubles& zi,
                                            const Doubles& zrSquared, const Doubles& ziSquared,
                                            const Doubles& cr, const Doubles& ci,
                                            ProvenStep& step) {
  const Doubles difference = zrSquared - ziSquared;
  const Doubles real = difference + cr;
  const Doubles product = (zr * 2) * zi;
  const Doubles imag = product + ci;
  RoundFour(real, imag, (Magnitude(difference) + Magnitude(real)) * kSlack,
            (Magnitude(product) + Magnitude(imag)) * kSlack, step);
}

// Margins known before a step is made, the same for a block of steps from
// the first state (zr, zi), so that no step computes its own and none waits
// for its sums: with M a state's squared modulus in double, |zr^2 - zi^2| <=
// M and the real sum is at most that plus |cr|, so 2 M + |cr| bounds its
// |term| + |sum|; the product is 2 |zr| |zi| and the imaginary sum at most
// that plus |ci|, so 4 |zr| |zi| + |ci| bounds its. Every state a counted
// step starts from (the first, or one that surely stayed inside, where M < 4
// and |zr|, |zi| < 2) has M, |zr| and |zi| below max(first's, 4) and
// max(first's, 2), and |zi| is 0 at every step where ci is 0, as zi then
// stays 0. kSlack's fourfold room covers the roundings of these bounds, so a
// single they prove is the extended one. Up to those roundings they are at
// least StepFour's: they prove a few steps fewer, most where the state is
// small.
struct BlockMargins {
  Doubles real;
  Doubles imag;
};

[[gnu::always_inline]] inline BlockMargins BlockMarginsFor(const Doubles& zr, const Doubles& zi,
                                                           const Doubles& cr, const Doubles& ci) {
  const Doubles four = Doubles{} + 4.0;
  const Doubles two = Doubles{} + 2.0;
  const Doubles zero{};
  const Doubles squaredModulus = zr * zr + zi * zi;
  const Doubles mostSquared = squaredModulus > four ? squaredModulus : four;
  const Doubles firstReal = Magnitude(zr);
  const Doubles mostReal = firstReal > two ? firstReal : two;
  const Doubles firstImag = Magnitude(zi);
  const Doubles mostImag = ci == zero ? zero : (firstImag > two ? firstImag : two);
  return {mostSquared * (2 * kSlack) + Magnitude(cr) * kSlack,
          mostImag * (mostReal * (4 * kSlack)) + Magnitude(ci) * kSlack};
}

// The step with margins given.
[[gnu::always_inline]] inline void StepFourWithin(const Doubles& zr, const Doubles& zi,
                                                  const Doubles& zrSquared,
                                                  const Doubles& ziSquared, const Doubles& cr,
                                                  const Doubles& ci, const BlockMargins& margins,
                                                  ProvenStep& step) {
  const Doubles real = (zrSquared - ziSquared) + cr;
  const Doubles imag = (zr * 2) * zi + ci;
  RoundFour(real, imag, margins.real, margins.imag, step);
}

[[gnu::always_inline]] inline void StepFour(const Doubles& zr, const Doubles& zi, const Doubles& cr,
                                            const Doubles& ci, ProvenStep& step) {
  StepFour(zr, zi, zr * zr, zi * zi, cr, ci, step);
}

}  // namespace nebula::vector4
