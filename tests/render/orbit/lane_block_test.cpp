// The lanes' block kernel against the exact step: in both kernel builds,
// every step a lane makes and every row it writes is the extended
// evaluation's, and each lane stops exactly before its first step that is
// not plain.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "render/kernel_build_test.h"
#include "render/orbit/cycle_proof.h"
#include "render/orbit/double_step.h"
#include "render/orbit/exact_step.h"
#include "render/orbit/lane_kernels.h"
#include "render/orbit/trap_disks.h"

namespace nebula {
namespace {

struct Point {
  float cr;
  float ci;
  bool trapped = false;  // with its trap disk
};

// One lane's orbit as the arithmetic model makes it, with the block's rules
// for the cycle finder and the trap disk.
struct Reference {
  OrbitPoint z;
  float cr;
  float ci;
  double n = 0;
  std::int64_t savedR;
  std::int64_t savedI;
  std::int64_t length = 0;
  std::int64_t power = 1;
  TrapDisk trap;
};

class LaneBlockTest : public testing::EachKernelBuild {
 protected:
  void Clear() { lanes_ = std::make_unique<LaneStates>(); }

  void Start(std::size_t l, const Point& c, double n = 0) {
    LaneStates& s = *lanes_;
    Reference& r = reference_[l];
    r = Reference{{c.cr, c.ci},
                  c.cr,
                  c.ci,
                  n,
                  std::bit_cast<std::int64_t>(static_cast<double>(c.cr)),
                  std::bit_cast<std::int64_t>(static_cast<double>(c.ci)),
                  0,
                  1,
                  c.trapped ? TrapDiskFor(c.cr, c.ci) : TrapDisk{}};
    s.zr[l] = s.cr[l] = c.cr;
    s.zi[l] = s.ci[l] = c.ci;
    s.n[l] = n;
    s.savedR[l] = r.savedR;
    s.savedI[l] = r.savedI;
    s.length[l] = 0;
    s.power[l] = 1;
    s.trapR[l] = r.trap.wr;
    s.trapI[l] = r.trap.wi;
    s.trapRadiusSquared[l] = r.trap.radiusSquared;
    s.active[l] = -1;
  }

  // The steps lane l makes in a block of `steps` from ring row `first`, by
  // the model: up to the first that ends the loop, escapes or comes near
  // escaping, repeats the saved state or, in the last two, enters the trap
  // disk. Checks them against the kernel's rows and state, and the row of an
  // escape's step unless the lane is `unmade`.
  void Check(std::size_t l, std::size_t first, std::size_t steps, float Nmax, std::size_t made,
             bool stopped, bool unmade, const std::string& where) {
    Reference& r = reference_[l];
    const double limit = std::min(static_cast<double>(Nmax), 16777216.0);
    std::size_t k = 0;
    for (; k < steps; ++k) {
      if (!(r.n + static_cast<double>(k) < limit)) break;
      float modulus = 0;
      const OrbitPoint next = OrbitStep(r.z, r.cr, r.ci, modulus);
      const double quick =
          static_cast<double>(next.zr) * next.zr + static_cast<double>(next.zi) * next.zi;
      if (!(modulus < 2) || !(quick < kEscapeBelow)) {
        const std::size_t row = (first + k) % kLaneRows;
        if (!unmade && quick < kRootFarFromOverflow) {
          ASSERT_EQ(std::bit_cast<std::uint32_t>(lanes_->RowReal(row, l)),
                    std::bit_cast<std::uint32_t>(next.zr))
              << where << " escape " << r.n + static_cast<double>(k);
          ASSERT_EQ(std::bit_cast<std::uint32_t>(lanes_->RowImag(row, l)),
                    std::bit_cast<std::uint32_t>(next.zi))
              << where << " escape " << r.n + static_cast<double>(k);
        }
        break;
      }
      if (std::bit_cast<std::int64_t>(static_cast<double>(next.zr)) == r.savedR &&
          std::bit_cast<std::int64_t>(static_cast<double>(next.zi)) == r.savedI) {
        break;
      }
      if (k + 2 >= steps && r.trap.Holds(next.zr, next.zi)) break;
      const std::size_t row = (first + k) % kLaneRows;
      ASSERT_EQ(std::bit_cast<std::uint32_t>(lanes_->RowReal(row, l)),
                std::bit_cast<std::uint32_t>(next.zr))
          << where << " step " << r.n + static_cast<double>(k);
      ASSERT_EQ(std::bit_cast<std::uint32_t>(lanes_->RowImag(row, l)),
                std::bit_cast<std::uint32_t>(next.zi))
          << where << " step " << r.n + static_cast<double>(k);
      r.z = next;
    }
    ASSERT_EQ(made, k) << where;
    ASSERT_EQ(stopped, k < steps) << where;
    r.n += static_cast<double>(k);
    r.length += static_cast<std::int64_t>(k);
    if (r.length >= r.power) {
      r.savedR = std::bit_cast<std::int64_t>(static_cast<double>(r.z.zr));
      r.savedI = std::bit_cast<std::int64_t>(static_cast<double>(r.z.zi));
      r.power = static_cast<std::int64_t>(NextWindow(static_cast<std::uint64_t>(r.power)));
      r.length = 0;
    }
    const LaneStates& s = *lanes_;
    ASSERT_EQ(s.zr[l], static_cast<double>(r.z.zr)) << where;
    ASSERT_EQ(s.zi[l], static_cast<double>(r.z.zi)) << where;
    ASSERT_EQ(s.n[l], r.n) << where;
    ASSERT_EQ(s.savedR[l], r.savedR) << where;
    ASSERT_EQ(s.savedI[l], r.savedI) << where;
    ASSERT_EQ(s.length[l], r.length) << where;
    ASSERT_EQ(s.power[l], r.power) << where;
  }

  // The points through the lanes, each lane retiring at its first stop and
  // taking the next point with the next block, whose length goes round
  // `blockSteps`. Returns the stops.
  std::size_t Run(const std::vector<Point>& points, float Nmax,
                  const std::vector<std::size_t>& blockSteps, double startCount = 0) {
    Clear();
    std::size_t next = 0;
    std::size_t first = 0;
    std::size_t stops = 0;
    for (std::size_t block = 0;; ++block) {
      for (std::size_t l = 0; l < kLanes; ++l) {
        if (lanes_->active[l] == 0 && next < points.size()) Start(l, points[next++], startCount);
      }
      std::uint32_t active = 0;
      for (std::size_t l = 0; l < kLanes; ++l) {
        if (lanes_->active[l] != 0) active |= std::uint32_t{1} << l;
      }
      if (active == 0) return stops;
      const std::size_t steps = blockSteps[block % blockSteps.size()];
      std::array<double, kLanes> beforeR;
      std::array<double, kLanes> beforeN;
      std::copy(lanes_->zr, lanes_->zr + kLanes, beforeR.begin());
      std::copy(lanes_->n, lanes_->n + kLanes, beforeN.begin());
      std::uint8_t made[kLanes];
      std::uint32_t unmade = 0;
      const std::uint32_t stopped = LaneBlock(Build(), *lanes_, first, steps, Nmax, made, unmade);
      EXPECT_EQ(stopped & ~active, 0u);
      for (std::size_t l = 0; l < kLanes; ++l) {
        const std::string where = "lane " + std::to_string(l) + " c " +
                                  std::to_string(reference_[l].cr) + " " +
                                  std::to_string(reference_[l].ci);
        if ((active >> l & 1) == 0) {
          EXPECT_EQ(lanes_->zr[l], beforeR[l]) << where;  // idle lanes stay as they were
          EXPECT_EQ(lanes_->n[l], beforeN[l]) << where;
          continue;
        }
        const bool stop = (stopped >> l & 1) != 0;
        Check(l, first, steps, Nmax, made[l], stop, (unmade >> l & 1) != 0, where);
        if (::testing::Test::HasFatalFailure()) return stops;
        if (stop) {
          lanes_->active[l] = 0;
          ++stops;
        }
      }
      first = (first + steps) % kLaneRows;
    }
  }

  std::unique_ptr<LaneStates> lanes_;
  Reference reference_[kLanes];
};

Point CardioidPoint(double multiplier, double angle, bool trapped) {
  const std::complex<double> w = std::polar(multiplier / 2, angle);
  const std::complex<double> c = w - w * w;
  return {static_cast<float>(c.real()), static_cast<float>(c.imag()), trapped};
}

Point TwoCyclePoint(double multiplier, double angle) {
  const std::complex<double> c = -1.0 + std::polar(multiplier / 4, angle);
  return {static_cast<float>(c.real()), static_cast<float>(c.imag()), true};
}

// Whether the double shortcut leaves a step of c's first `steps` unproven.
bool ShortcutFailsOn(const Point& c, int steps) {
  OrbitPoint z{c.cr, c.ci};
  for (int k = 0; k < steps; ++k) {
    const State state{z.zr, z.zi};
    const DoubleSums sums = SumsOf(state, c.cr, c.ci);
    const double realMargin = (std::fabs(sums.difference) + std::fabs(sums.real)) * kSlack;
    const double imagMargin = (std::fabs(sums.product) + std::fabs(sums.imag)) * kSlack;
    const auto same = [](double low, double high) {
      return std::bit_cast<std::uint32_t>(static_cast<float>(low)) ==
             std::bit_cast<std::uint32_t>(static_cast<float>(high));
    };
    if (!same(sums.real - realMargin, sums.real + realMargin) ||
        !same(sums.imag - imagMargin, sums.imag + imagMargin)) {
      return true;
    }
    float modulus = 0;
    z = OrbitStep(z, c.cr, c.ci, modulus);
    if (!(modulus < 2)) return false;
  }
  return false;
}

TEST_P(LaneBlockTest, BoundedOrbitsStepExactlyThroughLongBlocks) {
  std::vector<Point> points;
  for (int k = 0; k < 16; ++k) points.push_back(CardioidPoint(0.9995, 0.4 + 0.35 * k, false));
  Run(points, 3000, {32, 31, 8, 1, 2, 3});
}

TEST_P(LaneBlockTest, ChurningEscapingOrbitsStopBeforeTheirEscape) {
  std::mt19937 random(11);
  std::uniform_real_distribution<float> re(-2.1f, 0.7f);
  std::uniform_real_distribution<float> im(-1.3f, 1.3f);
  std::vector<Point> points;
  for (int k = 0; k < 3000; ++k) points.push_back({re(random), im(random)});
  EXPECT_GE(Run(points, 500, {8, 32, 16}), points.size() / 2);
}

TEST_P(LaneBlockTest, TrappedAndCyclingOrbitsStopWhereTheBlockLooks) {
  std::vector<Point> points{{-1, 0}, {0, 0}, {-2, 0}, {0.25f, 0}, {-0.75f, 0}};
  for (const double multiplier : {0.3, 0.8, 0.97}) {
    for (int k = 0; k < 6; ++k) {
      points.push_back(CardioidPoint(multiplier, 0.3 + k, true));
      points.push_back(TwoCyclePoint(multiplier, 0.3 + k));
      points.push_back(CardioidPoint(multiplier, 0.3 + k, false));  // found to cycle
    }
  }
  Run(points, 1e6f, {32, 7, 2});
}

TEST_P(LaneBlockTest, StepsTheShortcutCannotProveAreExtended) {
  // Near centres of cycles through zero, where a sum cancels its terms.
  std::mt19937 random(3);
  std::normal_distribution<float> near(0, 1e-3f);
  const Point centres[] = {
      {-0.1225611f, 0.7448617f}, {-1.7548777f, 0}, {-1.3107026f, 0}, {0.2822713f, 0.5300606f}};
  std::vector<Point> points;
  for (int tries = 0; tries < 20000 && points.size() < 48; ++tries) {
    const Point& centre = centres[tries % 4];
    const Point c{centre.cr + near(random), centre.ci + near(random)};
    if (ShortcutFailsOn(c, 2000)) points.push_back(c);
  }
  ASSERT_GE(points.size(), 16u);
  Run(points, 2000, {32});
}

TEST_P(LaneBlockTest, RealAxisZeroAndTinyPartsStepExactly) {
  // Parts that stay exactly 0 (c on the real axis, c = 0), tiny and
  // subnormal ones, whose singles the block's margins must still prove or
  // leave to the exact step, and first states far outside.
  std::vector<Point> points{{0, 0},           {-0.0f, -0.0f},  {-1, -0.0f},      {0.3f, 1e-30f},
                            {-1.5f, -1e-38f}, {-0.2f, 1e-44f}, {1e-40f, 0.6f},   {-1e-42f, -0.01f},
                            {-2.5f, 0.3f},    {1.9f, -1.9f},   {1e-30f, 1e-30f}, {-0.75f, 1e-7f}};
  for (int k = 0; k <= 40; ++k) points.push_back({-2.0f + 0.05625f * static_cast<float>(k), 0});
  Run(points, 3000, {32, 3});
}

TEST_P(LaneBlockTest, AStepWhoseDoubleSumRoundsToAnotherSingleIsExtended) {
  // Near the real axis, where zi grows from a tiny ci: in step 106 the
  // double sum 2 zr zi + ci rounds to another single than the extended one,
  // by far more than |ci| of room, so only the zi term's margin finds it.
  const Point c{-0x1.daad66p+0f, 0x1.9b95cp-60f};
  ASSERT_TRUE(ShortcutFailsOn(c, 110));
  Run({c, c, c, c, c}, 150, {32, 5});
}

TEST_P(LaneBlockTest, TheLoopsEndAndTheCountsLimitStopTheLanes) {
  std::vector<Point> points;
  for (int k = 0; k < 32; ++k) points.push_back(CardioidPoint(0.5, 0.2 * k, false));
  // Fractional, tiny and negative limits, and counts near 2^24 that a
  // larger Nmax leaves to the count's limit.
  for (const float Nmax : {100.5f, 3.0f, 0.0f, -4.0f}) {
    Run(points, Nmax, {32, 5});
    if (HasFatalFailure()) return;
  }
  Run(points, 3e7f, {32, 16}, 16777216.0 - 40);
}

NEBULA_IN_EACH_KERNEL_BUILD(LaneBlockTest);

}  // namespace
}  // namespace nebula
