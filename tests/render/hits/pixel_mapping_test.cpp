#include "render/hits/pixel_mapping.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "bitmap/file_fixture.h"
#include "bitmap/image_geometry.h"
#include "console/runtime_error.h"
#include "render/hits/hit_places.h"
#include "render/hits/pair_tally.h"
#include "render/hits/pixel_lanes.h"
#include "render/kernel_build_test.h"

namespace nebula {
namespace {

using testing::ErrorOf;

// ---------------------------------------------------------------------------
// The pixel mapping.

struct MappingCase {
  float zr;
  float zi;
  std::int16_t size;
  float zoom;
  std::int16_t row;
  std::int16_t column;
  std::int16_t mirror;
};

TEST(PixelMappingTest, WorkedValues) {
  const MappingCase cases[] = {
      {0, 0, 1024, 1.5f, 320, 512, 513},
      {-0.5f, 0, 1024, 1.5f, 512, 512, 513},
      {-1, 0.25f, 1024, 1.5f, 704, 608, 417},
      {0, 0.00390625f, 1024, 1.5f, 320, 514, 511},  // 513.5 goes to the even 514
      {0, 0.01171875f, 1024, 1.5f, 320, 516, 509},  // 516.5 goes to the even 516
      {2, 0, 1024, 1.5f, -448, 512, 513},
      {0, 0, 1023, 1.5f, 320, 512, 512},  // R(511.5): its own mirror
      {0, 0, 33, 1.5f, 10, 16, 18},       // R(16.5) = 16 is not its own mirror
      {0, -0.001f, 33, 1.5f, 10, 16, 18},
      {0, 0.001f, 33, 1.5f, 10, 17, 17},
  };
  for (const MappingCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "(" << c.zr << ", " << c.zi << ") size " << c.size);
    const PixelPosition pixel = PixelFor({c.zr, c.zi}, c.size, c.zoom);
    EXPECT_EQ(pixel.row, c.row);
    EXPECT_EQ(pixel.column, c.column);
    EXPECT_EQ(MirrorColumn(pixel.column, c.size), c.mirror);
  }
}

TEST(PixelMappingTest, OverflowsOutsideSixteenBits) {
  struct Case {
    float zr;
    float zi;
    Place where;
  };
  const Case cases[] = {
      {6, 0, places::kPixelRowRound},      // R(5120 x 6.5 + 512) = 33792
      {-7, 0, places::kPixelRowSubtract},  // 1024 - (-32768)
      {0, 7, places::kPixelColumnRound},   // R(5120 x 7 + 512)
      {6, 7, places::kPixelRowRound},      // the row comes first
  };
  for (const Case& c : cases) {
    try {
      PixelFor({c.zr, c.zi}, 1024, 20);
      ADD_FAILURE() << "no overflow for (" << c.zr << ", " << c.zi << ")";
    } catch (const RuntimeError& error) {
      EXPECT_EQ(error.code(), ErrorCode::Overflow);
      EXPECT_EQ(error.place(), c.where) << c.zr << ", " << c.zi;
    }
  }
  EXPECT_EQ(PixelFor({-6.5f, 0}, 1024, 20).row, 31232);  // R = -30208 still fits
}

TEST(PixelMappingTest, OnlyTheInnerPixelsAreWritable) {
  EXPECT_TRUE(IsWritable({2, 2}, 16));
  EXPECT_TRUE(IsWritable({15, 15}, 16));
  for (const PixelPosition p : {PixelPosition{1, 8}, {16, 8}, {8, 1}, {8, 16}, {0, 8}, {8, -448}}) {
    EXPECT_FALSE(IsWritable(p, 16)) << p.column << "," << p.row;
  }
}

// The image's centre pair is where the points on the real axis land: the
// column R(BitmapSize / 2), a half to the even neighbour, for every size.
TEST(PixelMappingTest, TheCentreColumnIsTheColumnOfTheRealAxis) {
  for (int size = -32768; size <= 32767; ++size) {
    const auto BitmapSize = static_cast<std::int16_t>(size);
    const ImageGeometry image(BitmapSize);
    ASSERT_EQ(image.centreColumn, RoundToInteger16(static_cast<Extended>(size) / 2, Place{}))
        << size;
    ASSERT_EQ(image.centreMirror, MirrorColumn(image.centreColumn, BitmapSize)) << size;
    if (size >= 1 && size <= 4096) {
      ASSERT_EQ(PixelFor(OrbitPoint{0.1f, 0.0f}, BitmapSize, 1.5f).column, image.centreColumn);
    }
  }
}

class PixelLanes : public testing::EachKernelBuild {};
NEBULA_IN_EACH_KERNEL_BUILD(PixelLanes);

// The double-precision pixel mapping against the extended one, close to the
// half-integers where the rounding turns, at every scale of the zoom.
TEST_P(PixelLanes, QuickPixelMappingMatchesTheExtendedOne) {
  std::mt19937 random(99);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  std::uniform_int_distribution<int> exponent(-30, 14);
  const std::int16_t sizes[] = {33, 64, 1023, 1024};
  const auto outcome = [](auto map) {
    PixelPosition pixel{};
    const auto error = testing::ErrorOf([&] { pixel = map(); });
    return std::make_pair(error, std::make_pair(pixel.column, pixel.row));
  };
  State group[4];
  int quickPoints = 0;
  float zoom = 1.5f;
  for (int i = 0; i < 200000; ++i) {
    // Groups of four with one size and zoom.
    const std::int16_t size = sizes[(i / 4) % 4];
    if (i % 4 == 0) zoom = (i / 4) % 3 == 0 ? std::ldexp(unit(random), exponent(random)) : 1.5f;
    OrbitPoint z{unit(random) * 2, unit(random) * 2};
    if (i % 2 == 0) {
      // A point whose column lands next to a half-integer.
      const float column = static_cast<float>(random() % static_cast<unsigned>(size)) + 0.5f;
      z.zi = std::nextafter((column - static_cast<float>(size) / 2) * 4 / (zoom * size),
                            i % 4 == 0 ? 10.0f : -10.0f);
    }
    ASSERT_EQ(outcome([&] { return QuickPixelFor(z, size, zoom); }),
              outcome([&] { return PixelFor(z, size, zoom); }))
        << z.zr << " " << z.zi << " " << size << " " << zoom;
    // Four at a time, when they are sure, before the row's 16-bit check.
    group[i % 4] = State{z.zr, z.zi};
    if (i % 4 != 3) continue;
    std::int32_t rowsFromTop[4];
    std::int32_t columns[4];
    const unsigned sure = QuickPixels4(Build(), group, size, zoom, rowsFromTop, columns);
    quickPoints += std::popcount(sure);
    for (int k = 0; k < 4; ++k) {
      if ((sure >> k & 1) == 0) continue;
      const auto [error, pixel] = outcome([&] {
        return PixelFor(OrbitPoint{group[k].zr, group[k].zi}, size, zoom);
      });
      if (error) continue;  // the row's check, made after
      ASSERT_EQ(pixel.first, columns[k]) << group[k].zr << " " << group[k].zi;
      ASSERT_EQ(pixel.second, size - rowsFromTop[k]) << group[k].zr << " " << group[k].zi;
    }
  }
  EXPECT_GT(quickPoints, 40000);
}

// A point whose row or column lands next to a half-integer, where the
// rounding turns, from 2^-3 to 2^-20 of a pixel away (the pair keys are
// sure down to about 2^-21 of the value's size), or anywhere.
State PointNearATurn(std::int16_t size, float zoom, std::mt19937& random) {
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  State z{unit(random) * 2, unit(random) * 2};
  // The coordinate whose mapped value lies that far from a half-integer.
  const auto near = [&] {
    const double turn = static_cast<double>(random() % (static_cast<unsigned>(size) + 8)) - 3.5;
    const double away =
        std::ldexp(random() % 2 == 0 ? 1.0 : -1.0, -3 - static_cast<int>(random() % 18));
    return (turn + away - size / 2.0) * 4 / (static_cast<double>(zoom) * size);
  };
  // The column, the row, both or neither.
  const auto kind = random() % 4;
  if (kind == 0 || kind == 2) z.zi = static_cast<float>(near());
  if (kind == 1 || kind == 2) z.zr = static_cast<float>(near() - 0.5);
  return z;
}

// The pair keys against the extended mapping: a sure key is the pair of
// PixelFor's pixel, never the centre pair's, and a point that makes no hit
// maps outside the border; the unsure ones, and only they, are marked. Near
// the turns of the rounding and anywhere, at every scale of the zoom (out to
// where every key is unsure), for runs of any length.
TEST_P(PixelLanes, PairKeysMatchTheExtendedMapping) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  std::uniform_int_distribution<int> exponent(-30, 14);
  const auto outcome = [](const State& z, std::int16_t size, float zoom) {
    PixelPosition pixel{};
    const auto error = testing::ErrorOf([&] { pixel = PixelFor({z.zr, z.zi}, size, zoom); });
    return std::make_pair(error, pixel);
  };
  int keyed = 0;
  int unsure = 0;
  for (int run = 0; run < 3000; ++run) {
    const std::int16_t sizes[] = {33, 64, 1023, 1024, 4097, 32767};
    const std::int16_t size = sizes[run % 6];
    // Zooms that keep most points in the image, any zoom, and the far scales.
    const float near = std::ldexp(unit(random), static_cast<int>(random() % 4));
    const float any = std::ldexp(unit(random), exponent(random));
    const float zooms[] = {1.5f, -1.5f, near, any, 0x1p-70f, 0x1p70f};
    const int scale = run / 6 % 10;
    const float zoom = zooms[scale < 8 ? scale % 4 : 4 + scale % 2];
    std::vector<State> states(static_cast<std::size_t>(run % 3 == 0 ? 1 + run % 67 : 200));
    for (State& z : states) z = PointNearATurn(size, zoom, random);
    if (run % 5 == 0) states[0].zi = 0;  // the real axis: the centre pair
    const PairKeyMapping mapping = PairTally::MappingFor(size, zoom);
    std::vector<std::uint32_t> keys(states.size());
    std::vector<std::uint64_t> bits((states.size() + 63) / 64, ~std::uint64_t{0});
    PairKeys(Build(), states.data(), states.size(), mapping, keys.data(), bits.data());
    for (std::size_t k = 0; k < states.size(); ++k) {
      const State& z = states[k];
      SCOPED_TRACE(::testing::Message() << z.zr << " " << z.zi << " " << size << " " << zoom);
      const bool marked = (bits[k / 64] >> (k % 64) & 1) != 0;
      ASSERT_EQ(marked, keys[k] == kPairUnsure);
      if (keys[k] == kPairUnsure) {
        ++unsure;
        continue;
      }
      const auto [error, at] = outcome(z, size, zoom);
      ASSERT_FALSE(error);
      ASSERT_EQ(keys[k] != kNoPair, IsWritable(at, size));
      if (keys[k] == kNoPair) continue;
      ASSERT_FALSE(at.column == mapping.centreColumn || at.column == mapping.centreMirror);
      ++keyed;
      const std::int32_t left = std::min<std::int32_t>(at.column, MirrorColumn(at.column, size));
      ASSERT_EQ(keys[k], static_cast<std::uint32_t>((at.row - 1) * mapping.pairsPerRow + left - 1));
    }
    // Beyond the last state no bit is set.
    if (states.size() % 64 != 0) {
      ASSERT_EQ(bits.back() >> (states.size() % 64), 0u);
    }
  }
  // A few in a hundred lie near a turn or on the centre pair; at the far
  // scales all are unsure.
  EXPECT_GT(keyed, 80000);
  EXPECT_LT(unsure, 300000);
}

// The keys added as they are made give the counts of PairKeys' sure keys
// added one by one, saturated (the counts start near 255 here and there),
// and mark the same unsure ones: runs of any length, short of a block of
// eight and past the adds' lag, where the keys repeat and where they spread.
TEST_P(PixelLanes, AddedPairKeysCountAsTheKeysAddedOneByOne) {
  std::mt19937 random(3);
  for (int run = 0; run < 400; ++run) {
    const std::int16_t size = run % 2 == 0 ? 33 : 1024;
    const float zoom = run % 7 == 0 ? 0x1p70f : 1.5f;
    std::vector<State> states(static_cast<std::size_t>(run % 4 == 0 ? 1 + run % 41 : 40 * run));
    for (State& z : states) z = PointNearATurn(size, zoom, random);
    const PairKeyMapping mapping = PairTally::MappingFor(size, zoom);
    const auto pairs = static_cast<std::size_t>(size) * static_cast<std::size_t>(size);
    std::vector<std::uint8_t> expected(pairs);
    for (std::uint8_t& count : expected) count = random() % 8 == 0 ? 254 + random() % 2 : 0;
    std::vector<std::uint8_t> counts = expected;
    std::vector<std::uint32_t> keys(states.size());
    const std::size_t words = (states.size() + 63) / 64;
    std::vector<std::uint64_t> bits(words, ~std::uint64_t{0});
    std::vector<std::uint64_t> addedBits(words, ~std::uint64_t{0});
    PairKeys(Build(), states.data(), states.size(), mapping, keys.data(), bits.data());
    for (const std::uint32_t key : keys) {
      if (key < kPairUnsure)
        expected[key] = static_cast<std::uint8_t>(std::min(255, expected[key] + 1));
    }
    AddPairKeys(Build(), states.data(), states.size(), mapping, counts.data(), addedBits.data());
    ASSERT_EQ(addedBits, bits) << run;
    ASSERT_TRUE(counts == expected) << run;
  }
}

}  // namespace
}  // namespace nebula
