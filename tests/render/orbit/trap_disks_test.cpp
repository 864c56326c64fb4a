// Trap disks: every state in a disk comes back into it within two steps of
// the tracer's own arithmetic, and the fast classification that stops at a
// disk gives the tracer's class.
#include "render/orbit/trap_disks.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include "bitmap/bitmap_file.h"
#include "bitmap/file_fixture.h"
#include "render/hits/plot_orbit.h"
#include "render/kernel_build_test.h"
#include "render/orbit/exact_step.h"
#include "render/orbit/orbit_lanes.h"

namespace nebula {
namespace {

using Complex = std::complex<double>;

struct Point {
  float cr;
  float ci;
};

// Points of the main cardioid whose fixed point has multiplier `m` (|m| < 1),
// and of the disk left of it whose 2-cycle has multiplier `m`.
Point CardioidPoint(double multiplier, double angle) {
  const Complex w = std::polar(multiplier / 2, angle);
  const Complex c = w - w * w;
  return {static_cast<float>(c.real()), static_cast<float>(c.imag())};
}
Point TwoCyclePoint(double multiplier, double angle) {
  const Complex c = -1.0 + std::polar(multiplier / 4, angle);
  return {static_cast<float>(c.real()), static_cast<float>(c.imag())};
}

std::vector<Point> AttractingPoints() {
  std::vector<Point> points;
  for (const double multiplier : {0.2, 0.7, 0.95, 0.99, 0.997}) {
    for (int k = 0; k < 12; ++k) {
      const double angle = 2 * std::numbers::pi * (k + 0.37) / 12;
      points.push_back(CardioidPoint(multiplier, angle));
      points.push_back(TwoCyclePoint(multiplier, angle));
    }
  }
  return points;
}

TEST(TrapDisk, EveryStateInADiskComesBackWithinTwoSteps) {
  std::mt19937 random(5);
  std::uniform_real_distribution<double> unit(0, 1);
  for (const Point& c : AttractingPoints()) {
    const TrapDisk disk = TrapDiskFor(c.cr, c.ci);
    ASSERT_GT(disk.radiusSquared, 0) << c.cr << " " << c.ci;
    const double radius = std::sqrt(disk.radiusSquared);
    int tried = 0;
    for (int i = 0; i < 3000; ++i) {
      // Half of them crowd the rim, where the bound is tight.
      const double distance =
          radius * (i % 2 == 0 ? std::sqrt(unit(random)) : 1 - 1e-6 * unit(random));
      const Complex d = std::polar(distance, 2 * std::numbers::pi * unit(random));
      OrbitPoint z{static_cast<float>(disk.wr + d.real()), static_cast<float>(disk.wi + d.imag())};
      if (!disk.Holds(z.zr, z.zi)) continue;
      ++tried;
      for (int step = 0; step < 2; ++step) {
        float modulus = 0;
        z = OrbitStep(z, c.cr, c.ci, modulus);
        ASSERT_LT(modulus, 2.0f);
      }
      ASSERT_TRUE(disk.Holds(z.zr, z.zi)) << c.cr << " " << c.ci << " from step " << i;
    }
    EXPECT_GT(tried, 1000);
  }
}

TEST(TrapDisk, NoneWhereNothingAttracts) {
  const Point points[] = {{0.3f, 0}, {0.25f, 0}, {-0.75f, 0},  {-1.25f, 0},  {-1.3f, 0.01f},
                          {0, 1},    {-2, 0},    {0.5f, 0.5f}, {-0.1f, 0.9f}};
  for (const Point& c : points) {
    EXPECT_LT(TrapDiskFor(c.cr, c.ci).radiusSquared, 0) << c.cr << " " << c.ci;
  }
}

// Near the edges of both regions, where orbits settle slowly or escape late.
TEST(TrapDisk, ClassesStayTheTracers) {
  testing::TempDir directory;
  BitmapFile file;
  file.Create(directory / "traps", 33, 33);
  std::mt19937 random(11);
  std::uniform_real_distribution<double> angle(0, 2 * std::numbers::pi);
  std::uniform_real_distribution<double> exponent(-4, -0.5);
  const float limits[] = {100, 999.5f, 4000};
  int inside = 0;
  for (int i = 0; i < 600; ++i) {
    // Multipliers on both sides of 1.
    const double offset = std::pow(10.0, exponent(random));
    const double multiplier = i % 4 < 2 ? 1 - offset : 1 + offset;
    const Point c = i % 2 == 0 ? CardioidPoint(multiplier, angle(random))
                               : TwoCyclePoint(multiplier, angle(random));
    const OrbitSettings settings{limits[i % 3]};
    const float expected = TraceOrbit(c.cr, c.ci, "T", settings.Nmax, file, 33, 1.5f);
    ASSERT_EQ(ClassifyOrbit(c.cr, c.ci, settings), expected) << c.cr << " " << c.ci;
    inside += expected == kInsideOrbit;
  }
  EXPECT_GT(inside, 150);
}

// The disks made four at a time are TrapDiskFor's, bit for bit: over rows
// of points crossing both regions and their rims, the real axis with both
// zeros, and counts that leave a partial four.
class TrapDisks : public testing::EachKernelBuild {};

TEST_P(TrapDisks, FourAtATimeAreTheScalarOnes) {
  std::mt19937 random(23);
  std::uniform_real_distribution<float> real(-1.3f, 0.4f);
  std::uniform_real_distribution<float> imag(-0.7f, 0.7f);
  int proven = 0;
  for (int row = 0; row < 400; ++row) {
    const float cr = real(random);
    std::vector<float> ci(static_cast<std::size_t>(row % 37 + 1));
    for (std::size_t k = 0; k < ci.size(); ++k) {
      // Some rows near the regions' own rims, and the axis itself.
      ci[k] = k % 9 == 0 ? 0.0f : k % 9 == 1 ? -0.0f : imag(random);
      const auto place = static_cast<double>(k);
      if (row % 3 == 0)
        ci[k] = k % 2 == 0 ? CardioidPoint(1 - 1e-3 * place, cr * 9).ci
                           : TwoCyclePoint(0.999, cr * 7 + place).ci;
    }
    std::vector<TrapDisk> disks(ci.size());
    TrapDisksFor(cr, ci.data(), ci.size(), disks.data(), Build());
    for (std::size_t k = 0; k < ci.size(); ++k) {
      const TrapDisk expected = TrapDiskFor(cr, ci[k]);
      const auto bits = [](double value) { return std::bit_cast<std::uint64_t>(value); };
      ASSERT_EQ(bits(disks[k].wr), bits(expected.wr)) << cr << " " << ci[k];
      ASSERT_EQ(bits(disks[k].wi), bits(expected.wi)) << cr << " " << ci[k];
      ASSERT_EQ(bits(disks[k].radiusSquared), bits(expected.radiusSquared)) << cr << " " << ci[k];
      proven += expected.radiusSquared > 0;
    }
  }
  for (const Point& c : AttractingPoints()) {
    TrapDisk disk;
    TrapDisksFor(c.cr, &c.ci, 1, &disk, Build());
    const TrapDisk expected = TrapDiskFor(c.cr, c.ci);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(disk.radiusSquared),
              std::bit_cast<std::uint64_t>(expected.radiusSquared));
    EXPECT_EQ(std::bit_cast<std::uint64_t>(disk.wi), std::bit_cast<std::uint64_t>(expected.wi));
  }
  EXPECT_GT(proven, 1000);
}

NEBULA_IN_EACH_KERNEL_BUILD(TrapDisks);

}  // namespace
}  // namespace nebula
