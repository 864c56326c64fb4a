#include "render/orbit/exact_step.h"

#include <gtest/gtest.h>

#include <cmath>

namespace nebula {
namespace {

// One orbit step: each new value is rounded once, from its extended value.

// The exact values below are 1 + 2^-24 + 2^-60: just above the tie between the
// singles 1 and 1 + 2^-23. Extended keeps the 2^-60 and rounds up; a detour
// through double would drop it, land on the tie and round down to 1.
TEST(OrbitStepTest, NewPointRoundsOnceFromExtended) {
  const float above = 1 + std::ldexp(1.0f, -23);
  float r = 0;
  // nr = (2^-60 - 2^-24) + (1 + 2^-23)
  const OrbitPoint a = OrbitStep({std::ldexp(1.0f, -30), std::ldexp(1.0f, -12)}, above, 0, r);
  EXPECT_EQ(a.zr, above);
  // ni = (zr x 2) x zi + CImag with (zr x 2) x zi = -2^-24 (1 - 2^-36)
  const float zr = -std::ldexp(1 + std::ldexp(1.0f, -18), -13);
  const float zi = std::ldexp(1 - std::ldexp(1.0f, -18), -12);
  const OrbitPoint b = OrbitStep({zr, zi}, 0, above, r);
  EXPECT_EQ(b.zi, above);
}

TEST(OrbitStepTest, ModulusFromTheStoredPoint) {
  float r = 0;
  const OrbitPoint z = OrbitStep({0.5f, 0.5f}, 0.25f, -1.0f, r);  // z1 = (0.25, -0.5)
  EXPECT_EQ(z.zr, 0.25f);
  EXPECT_EQ(z.zi, -0.5f);
  EXPECT_EQ(r, static_cast<float>(std::sqrt(0.3125L)));
  OrbitStep({0, 0}, -2, 0, r);
  EXPECT_EQ(r, 2.0f);
}

}  // namespace
}  // namespace nebula
