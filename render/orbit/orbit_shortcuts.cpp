#include "render/orbit/orbit_shortcuts.h"

#include "console/runtime_error.h"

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
  const Extended er = zr;
  const Extended ei = zi;
  return StoreSingle((Square(er) - Square(ei)) + static_cast<Extended>(CReal), places::kOrbitReal);
}

[[gnu::noinline, gnu::cold]] float ExtendedImag(float zr, float zi, float CImag) {
  const Extended er = zr;
  const Extended ei = zi;
  return StoreSingle((er * 2) * ei + static_cast<Extended>(CImag), places::kOrbitImag);
}

[[gnu::noinline]] bool ExtendedBounded(float nr, float ni, double quick) {
  // Certainly escaping, and far from a root that would overflow a single
  // (from about 1.2e77 on): no extended evaluation is needed.
  if (quick >= kEscapeAbove && quick < kRootFarFromOverflow) return false;
  const Extended sum = Square(static_cast<Extended>(nr)) + Square(static_cast<Extended>(ni));
  if (quick < kEscapeAbove && sum < kEscapeThreshold) return true;
  // The rounded root itself may overflow; let the tracer's own rounding say so.
  StoreSingle(SquareRoot(sum, places::kOrbitModulus), places::kOrbitModulus);
  return false;
}

void RaiseCountStall() {
  RaiseRuntimeError(ErrorCode::Overflow, places::kOrbitCount);
}

}  // namespace nebula
