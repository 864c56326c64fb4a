// The unseen escapes left out of batches against the exact tracer: each one
// escapes at its first step and, where outside orbits are plotted, its plot
// trace fails nowhere and writes nothing; and the boxes they are told by are
// exactly the pixel mapping's, in both builds of the vector kernels.
#include "render/parallel/unseen_escapes.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "bitmap/bitmap_file.h"
#include "bitmap/file_fixture.h"
#include "render/hits/pixel_mapping.h"
#include "render/hits/plot_orbit.h"
#include "render/kernel_build_test.h"
#include "render/orbit/exact_step.h"

namespace nebula {
namespace {

using testing::ErrorOf;
using testing::FileBytes;
using testing::TempDir;

struct Mapping {
  std::int16_t size;
  float zoom;
  bool leavesOut = true;    // points far out map outside the image
  bool secondSteps = true;  // so do some inside the escape circle
};

// Sizes with nothing written (2) or one row (3), a picture with corners
// beyond the escape circle, zooms that reverse the picture (and show the
// whole circle), map everything to the middle, or leave 16 bits near the set.
const Mapping kMappings[] = {
    {1024, 1.5f},          {33, 1.5f},     {3, 1.5f},          {2, 1.5f},           {256, 1.1f},
    {64, -1, true, false}, {17, 0, false}, {1024, 300, false}, {500, 20000, false}, {32767, 1.5f}};

RenderParams Params(Mapping mapping, float Nmax, float OrbitMode) {
  return RenderParams{Nmax, 10, "", mapping.size, mapping.zoom, 2, OrbitMode};
}

bool Maps(float zr, float zi, Mapping m) {
  return !ErrorOf([&] { PixelFor(OrbitPoint{zr, zi}, m.size, m.zoom); });
}

bool Writes(float zr, float zi, Mapping m) {
  return Maps(zr, zi, m) && IsWritable(PixelFor(OrbitPoint{zr, zi}, m.size, m.zoom), m.size);
}

// Each end of each box holds, and the single beyond it does not: the boxes
// are the pixel mapping's, not just within it.
TEST(UnseenEscapes, BoxesAreThoseOfThePixelMapping) {
  for (const Mapping m : kMappings) {
    SCOPED_TRACE(std::to_string(m.size) + " " + std::to_string(m.zoom));
    const UnseenEscapes unseen = UnseenEscapesOf(Params(m, 100, kOutsideOrbit));
    ASSERT_TRUE(unseen.any && unseen.plotted);
    const OrbitPointBox& mapped = unseen.mapped;
    ASSERT_LE(mapped.rLow, mapped.rHigh);
    ASSERT_LE(mapped.iLow, mapped.iHigh);
    // Along each axis, the other part where it surely maps.
    for (const float r : {mapped.rLow, mapped.rHigh}) EXPECT_TRUE(Maps(r, 0, m)) << r;
    for (const float i : {mapped.iLow, mapped.iHigh}) EXPECT_TRUE(Maps(-0.5f, i, m)) << i;
    // Beyond an end that is the largest single, nothing is.
    const auto below = [](float x) { return x > -FLT_MAX ? std::nextafter(x, -INFINITY) : x; };
    const auto above = [](float x) { return x < FLT_MAX ? std::nextafter(x, INFINITY) : x; };
    EXPECT_TRUE(mapped.rLow == -FLT_MAX || !Maps(below(mapped.rLow), 0, m));
    EXPECT_TRUE(mapped.rHigh == FLT_MAX || !Maps(above(mapped.rHigh), 0, m));
    EXPECT_TRUE(mapped.iLow == -FLT_MAX || !Maps(-0.5f, below(mapped.iLow), m));
    EXPECT_TRUE(mapped.iHigh == FLT_MAX || !Maps(-0.5f, above(mapped.iHigh), m));
    const OrbitPointBox& written = unseen.written;
    if (m.size <= 2) {
      EXPECT_GT(written.rLow, written.rHigh);
      continue;
    }
    ASSERT_LE(written.rLow, written.rHigh);
    const float r = written.rLow;
    const float i = written.iLow;
    EXPECT_TRUE(Writes(written.rLow, i, m) && Writes(written.rHigh, i, m));
    EXPECT_TRUE(Writes(r, written.iLow, m) && Writes(r, written.iHigh, m));
    EXPECT_TRUE(written.rLow == -FLT_MAX || !Writes(below(written.rLow), i, m));
    EXPECT_TRUE(written.rHigh == FLT_MAX || !Writes(above(written.rHigh), i, m));
    EXPECT_TRUE(written.iLow == -FLT_MAX || !Writes(r, below(written.iLow), m));
    EXPECT_TRUE(written.iHigh == FLT_MAX || !Writes(r, above(written.iHigh), m));
  }
  // The boxes of the default Buddhabrot, as its pixel mapping says.
  const UnseenEscapes unseen = UnseenEscapesOf(Params({1024, 1.5f}, 10000, kOutsideOrbit));
  EXPECT_NEAR(unseen.written.rLow, -1.832, 0.001);
  EXPECT_NEAR(unseen.written.rHigh, 0.829, 0.001);
  EXPECT_NEAR(unseen.written.iHigh, 1.332, 0.001);
}

TEST(UnseenEscapes, NoneWithoutAnOutsideClassAtTheFirstStep) {
  for (const float Nmax : {1.0f, 0.5f, 0.0f, -3.0f, NAN}) {
    const float ci[] = {1.9f};
    float out[1];
    std::uint64_t steps = 0;
    EXPECT_EQ(CopySeenPoints(UnseenEscapesOf(Params({1024, 1.5f}, Nmax, kOutsideOrbit)), 1.9f, ci,
                             1, 0, out, 1, steps, ProcessorKernels())
                  .copied,
              1u)
        << Nmax;
    EXPECT_EQ(steps, 0u);
  }
}

class UnseenEscapesTest : public testing::EachKernelBuild {};
NEBULA_IN_EACH_KERNEL_BUILD(UnseenEscapesTest);

// Runs of ci for one cr, near the boxes' edges and the escape circle, and
// at scales from tiny to near overflow: the points copied are, in order,
// those the rule does not leave out, and every one left out escapes at the
// first or second step, as the steps counted say, and plotted fails
// nowhere and writes nothing.
TEST_P(UnseenEscapesTest, LeavesOutOnlyEarlyEscapesThatWriteNothing) {
  TempDir directory;
  std::mt19937 random(11);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  std::uniform_int_distribution<int> exponent(-30, 64);
  for (const Mapping m : kMappings) {
    if (m.size > 1024) continue;  // a file of a GiB
    for (const float OrbitMode : {kOutsideOrbit, kInsideOrbit}) {
      SCOPED_TRACE(std::to_string(m.size) + " " + std::to_string(m.zoom) + " " +
                   std::to_string(OrbitMode));
      const UnseenEscapes unseen = UnseenEscapesOf(Params(m, 100, OrbitMode));
      BitmapFile file;
      file.Create(directory / "unseen", m.size, m.size);
      const std::vector<std::uint8_t> blank = FileBytes(directory / "unseen.bmp");
      std::size_t left = 0;
      std::size_t secondSteps = 0;
      for (int pass = 0; pass < 70; ++pass) {
        const float scale = pass % 4 == 0 ? std::ldexp(1.0f, exponent(random)) : 3.0f;
        float cr = unit(random) * scale;
        std::vector<float> ci(1 + random() % 203);
        // A run of neighbouring values, as a pass of the grid has.
        float value = std::fabs(unit(random)) * scale;
        const float gap = std::fabs(unit(random)) * scale / (pass % 2 == 0 ? 100 : 3000);
        for (float& c : ci) c = value += gap;
        if (pass >= 60) {
          // A whole pass of the default grid; the first ones hold blocks
          // whose second points all escape, a few into the image.
          constexpr float kGridStep = 1000.0f / 1048576;
          const auto index =
              pass < 64 ? static_cast<std::uint32_t>(358 + (pass - 60)) : random() % 4195;
          cr = -2 + static_cast<float>(index) * kGridStep;
          ci.resize(2098);
          for (std::size_t k = 0; k < ci.size(); ++k) ci[k] = static_cast<float>(k) * kGridStep;
        }
        std::vector<float> copied(ci.size());
        std::uint64_t steps = 0;
        const SeenCopy all = CopySeenPoints(unseen, cr, ci.data(), ci.size(), 0, copied.data(),
                                            ci.size(), steps, Build());
        ASSERT_EQ(all.taken, ci.size());
        const std::size_t count = all.copied;
        copied.resize(count);
        // In place the same.
        std::vector<float> inPlace = ci;
        std::uint64_t inPlaceSteps = 0;
        ASSERT_EQ(CopySeenPoints(unseen, cr, inPlace.data(), ci.size(), 0, inPlace.data(),
                                 ci.size(), inPlaceSteps, Build())
                      .copied,
                  count);
        inPlace.resize(count);
        ASSERT_EQ(inPlace, copied);
        ASSERT_EQ(inPlaceSteps, steps);
        // A little room at a time, and pieces of the run that end at its
        // blocks, the same again: each copy stops at the point that fills
        // its room, and the values after it and their steps are left to
        // the next.
        std::vector<float> pieces;
        std::uint64_t pieceSteps = 0;
        std::size_t taken = 0;
        while (taken < ci.size()) {
          const std::size_t room = 1 + random() % (pass % 3 == 0 ? 40 : 300);
          const std::size_t ending = (taken + 1 + random() % 400 + kSeenBlock - 1) / kSeenBlock;
          const std::size_t values = std::min(ci.size(), ending * kSeenBlock) - taken;
          // Nothing written past the room.
          std::vector<float> out(room + 1, -7.0f);
          const SeenCopy piece = CopySeenPoints(unseen, cr, ci.data() + taken, values, taken,
                                                out.data(), room, pieceSteps, Build());
          ASSERT_EQ(out[room], -7.0f);
          ASSERT_LE(piece.copied, room);
          ASSERT_LE(piece.taken, values);
          ASSERT_TRUE(piece.copied == room || piece.taken == values);
          // The last value taken is the one that filled the room.
          if (piece.taken < values) {
            ASSERT_EQ(out[piece.copied - 1], ci[taken + piece.taken - 1]);
          }
          pieces.insert(pieces.end(), out.begin(),
                        out.begin() + static_cast<std::ptrdiff_t>(piece.copied));
          taken += piece.taken;
        }
        ASSERT_EQ(pieces, copied);
        ASSERT_EQ(pieceSteps, steps);
        std::size_t next = 0;
        std::uint64_t traced = 0;
        for (const float c : ci) {
          if (next < count && copied[next] == c) {
            ++next;
            continue;
          }
          ++left;
          // With Nmax n + 1, an escape by step n is outside.
          const bool first = TraceOrbit(cr, c, "T", 2, file, m.size, m.zoom) == kOutsideOrbit;
          ASSERT_TRUE(first || TraceOrbit(cr, c, "T", 3, file, m.size, m.zoom) == kOutsideOrbit)
              << cr << " " << c;
          traced += first ? 1 : 2;
          secondSteps += first ? 0 : 1;
          if (OrbitMode == kOutsideOrbit) {
            ASSERT_EQ(ErrorOf([&] { TraceOrbit(cr, c, "P", 100, file, m.size, m.zoom); }),
                      std::nullopt)
                << cr << " " << c;
          }
        }
        ASSERT_EQ(next, count);
        ASSERT_EQ(steps, traced);
      }
      file.Close();
      EXPECT_TRUE(FileBytes(directory / "unseen.bmp") == blank);
      const bool plotted = OrbitMode == kOutsideOrbit;
      EXPECT_TRUE(left > 100 || (!m.leavesOut && plotted)) << left;
      EXPECT_TRUE(secondSteps > 10 || (!(m.leavesOut && m.secondSteps) && plotted)) << secondSteps;
    }
  }
}

}  // namespace
}  // namespace nebula
