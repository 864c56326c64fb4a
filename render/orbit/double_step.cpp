#include "render/orbit/double_step.h"

#include "render/orbit/exact_step.h"

namespace nebula {

namespace {

Extended FindEscapeThreshold() {
  const auto reaches = [](Extended s) { return static_cast<float>(std::sqrt(s)) >= 2.0f; };
  Extended below = 3.9L;  // its root rounds below 2
  Extended above = 4.0L;  // its root rounds to 2
  while (std::nextafter(below, above) != above) {
    const Extended middle = below + (above - below) / 2;
    (reaches(middle) ? above : below) = middle;
  }
  return above;
}

}  // namespace

const Extended kEscapeThreshold = FindEscapeThreshold();
const double kEscapeBelow = static_cast<double>(kEscapeThreshold) * (1 - 4 * kSlack);
const double kEscapeAbove = static_cast<double>(kEscapeThreshold) * (1 + 4 * kSlack);

[[gnu::noinline, gnu::cold]] float ExtendedReal(float zr, float zi, float CReal) {
  return ExactReal(zr, zi, CReal);
}

[[gnu::noinline, gnu::cold]] float ExtendedImag(float zr, float zi, float CImag) {
  return ExactImag(zr, zi, CImag);
}

[[gnu::noinline]] bool ExtendedBounded(float nr, float ni, double quick) {
  // Certainly escaping, and far from a root that would overflow a single
  // (from about 1.2e77 on): the stored modulus need not be made.
  if (quick >= kEscapeAbove && quick < kRootFarFromOverflow) return false;
  // The exact modulus, whose rounding may itself overflow.
  return ExactModulus(nr, ni) < 2;
}

}  // namespace nebula
