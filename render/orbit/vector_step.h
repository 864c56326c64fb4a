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
  Longs proven;  // -1 in the lanes where both parts are proven
  Ints provenSingles;  // the same, one 32-bit lane each
};

// The step with zr * zr and zi * zi given: a kernel that has them from its
// escape test need not multiply again.
[[gnu::always_inline]] inline void StepFour(const Doubles& zr, const Doubles& zi,
                                            const Doubles& zrSquared, const Doubles& ziSquared,
                                            const Doubles& cr, const Doubles& ci,
                                            ProvenStep& step) {
  // Vector casts below reinterpret the bits: |x| clears the sign bit.
  const Longs absMask = Longs{} + std::numeric_limits<std::int64_t>::max();
  const Doubles difference = zrSquared - ziSquared;
  const Doubles real = difference + cr;
  const Doubles product = (zr * 2) * zi;
  const Doubles imag = product + ci;
  const Doubles realMargin =
      ((Doubles)((Longs)difference & absMask) + (Doubles)((Longs)real & absMask)) * kSlack;
  const Doubles imagMargin =
      ((Doubles)((Longs)product & absMask) + (Doubles)((Longs)imag & absMask)) * kSlack;
  // Both ends of each interval round to the same single, compared bit for
  // bit so that a zero's sign is proven too; then so does every value
  // between them, the double and the extended result included, and that
  // single is the step's.
  step.nr = __builtin_convertvector(real - realMargin, Floats);
  step.ni = __builtin_convertvector(imag - imagMargin, Floats);
  step.provenSingles =
      ((Ints) __builtin_convertvector(real + realMargin, Floats) == (Ints)step.nr) &
      ((Ints) __builtin_convertvector(imag + imagMargin, Floats) == (Ints)step.ni);
  step.proven = __builtin_convertvector(step.provenSingles, Longs);
  step.nrd = __builtin_convertvector(step.nr, Doubles);
  step.nid = __builtin_convertvector(step.ni, Doubles);
}

[[gnu::always_inline]] inline void StepFour(const Doubles& zr, const Doubles& zi, const Doubles& cr,
                                            const Doubles& ci, ProvenStep& step) {
  StepFour(zr, zi, zr * zr, zi * zi, cr, ci, step);
}

}  // namespace nebula::vector4
