// Recorded hits against the exact loop: the classes and hits of the exact
// tracer for random points, limits and zooms, cycles included, in both
// builds of the vector kernels.
#include "render/hits/record_orbits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "bitmap/bitmap_file.h"
#include "bitmap/file_fixture.h"
#include "render/hits/plot_orbit.h"
#include "render/hits/random_hits.h"
#include "render/kernel_build_test.h"
#include "render/orbit/orbit_lanes.h"

namespace nebula {
namespace {

using testing::FileBytes;
using testing::TempDir;
using testing::Unfolded;

constexpr PixelMapping kPixels{64, 1.5f};

class RecordOrbits : public testing::EachKernelBuild {};
NEBULA_IN_EACH_KERNEL_BUILD(RecordOrbits);

// The shortcuts of the fast orbit give the tracer's class and hits for random
// points, limits and zooms, cycles included.
TEST_P(RecordOrbits, AgreesWithTheTracer) {
  TempDir directory;
  std::mt19937 random(20261230);
  std::uniform_real_distribution<float> coordinate(-2.2f, 2.2f);
  const float limits[] = {1, 2, 7, 100, 999.5f, 5000};
  BitmapFile serialFile;
  serialFile.Create(directory / "serial", 64, 64);
  PixelArea area(static_cast<std::size_t>(64 * 64));
  for (int i = 0; i < 600; ++i) {
    const float cr = coordinate(random);
    const float ci = coordinate(random) / 2;
    OrbitSettings settings{limits[i % 6]};
    settings.kernels = Build();
    const float expected =
        TraceOrbit(cr, ci, "T", settings.Nmax, serialFile, kPixels.BitmapSize, kPixels.ZoomFactor);
    ASSERT_EQ(ClassifyOrbit(cr, ci, settings), expected) << cr << " " << ci;
    HitRecord record;
    RecordOrbit(cr, ci, settings, kPixels, record);
    ApplyHits(record, area);
    TraceOrbit(cr, ci, "P", settings.Nmax, serialFile, 64, 1.5f);
  }
  serialFile.Close();
  const std::vector<std::uint8_t> bytes = FileBytes(directory / "serial.bmp");
  ASSERT_EQ(bytes.size(), 1078u + area.bytes.size());
  EXPECT_TRUE(std::equal(area.bytes.begin(), area.bytes.end(), bytes.begin() + 1078));
}

// The plot traces made from the states the test traces kept, cycles
// included, are the plot traces the tracer makes, hit for hit once their
// repeats are unfolded: the lanes may find a cycle a few steps later than
// the tracer, and then keep more of its passes as plain hits. A repeat is
// order-free exactly when none of its hits touches the centre pair.
TEST_P(RecordOrbits, PlotsFromKeptStatesLikeATracedPlot) {
  std::mt19937 random(31);
  std::uniform_real_distribution<float> coordinate(-2.0f, 0.6f);
  std::size_t repeats = 0;
  for (const float mode : {kInsideOrbit, kOutsideOrbit}) {
    for (const float Nmax : {50.0f, 999.5f, 3000.0f}) {
      OrbitSettings settings{Nmax};
      settings.kernels = Build();
      PointBatch batch;
      batch.CReal = coordinate(random);
      for (int i = 0; i < 400; ++i) batch.CImags.push_back(coordinate(random) / 2 + 0.3f);
      ClassifyBatch(settings, mode, batch);
      HitRecord fromKept;
      PlotSamplePoints(batch, settings, kPixels, mode, fromKept);
      HitRecord traced;
      for (std::size_t i = 0; i < batch.CImags.size(); ++i) {
        if (batch.outcomes[i].OrbitClass == mode) {
          RecordOrbit(batch.CReal, batch.CImags[i], settings, kPixels, traced);
        }
      }
      const std::vector<Hit> kept = Unfolded(fromKept);
      const std::vector<Hit> expected = Unfolded(traced);
      ASSERT_EQ(kept.size(), expected.size());
      for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(kept[i].offset, expected[i].offset) << i;
        ASSERT_EQ(kept[i].mirrorDelta, expected[i].mirrorDelta) << i;
      }
      const CentrePair centre(kPixels.BitmapSize);
      for (const Repeat& repeat : fromKept.repeats) {
        const bool touchesCentre = std::any_of(
            fromKept.hits.begin() + static_cast<std::ptrdiff_t>(repeat.begin),
            fromKept.hits.begin() + static_cast<std::ptrdiff_t>(repeat.begin + repeat.length),
            [&](const Hit& hit) { return centre.Holds(hit); });
        ASSERT_EQ(repeat.orderFree, !touchesCentre);
      }
      repeats += traced.repeats.size();
    }
  }
  EXPECT_GT(repeats, 100u);  // cycles were plotted
}

// An orbit handed on in pieces leaves the hits it records whole, in order:
// with pieces smaller than a cycle's pass, larger, and between, so that a
// cycle found after its first pass was handed on is traced once more to be
// repeated, or every pass of it traced.
TEST_P(RecordOrbits, HandsOnPiecesThatMakeTheWholeRecord) {
  std::mt19937 random(5);
  std::uniform_real_distribution<float> coordinate(-2.0f, 0.6f);
  std::size_t repeatedAfterPieces = 0;
  const std::size_t pieceSizes[] = {1, 4, 37, 500};
  for (const std::size_t most : pieceSizes) {
    for (const float Nmax : {50.0f, 999.5f, 3000.0f}) {
      OrbitSettings settings{Nmax};
      settings.kernels = Build();
      for (int i = 0; i < 60; ++i) {
        const float cr = coordinate(random);
        const float ci = coordinate(random) / 2;
        HitRecord whole;
        RecordOrbit(cr, ci, settings, kPixels, whole);
        std::vector<Hit> handedOn;
        const HitPieces pieces{most, [&](HitRecord& piece) {
                                 ASSERT_LE(piece.hits.size(), most);
                                 const std::vector<Hit> hits = Unfolded(piece);
                                 handedOn.insert(handedOn.end(), hits.begin(), hits.end());
                                 piece.Clear();
                               }};
        HitRecord rest;
        RecordOrbit(cr, ci, settings, kPixels, rest, &pieces);
        repeatedAfterPieces += !handedOn.empty() && !rest.repeats.empty();
        const std::vector<Hit> last = Unfolded(rest);
        handedOn.insert(handedOn.end(), last.begin(), last.end());
        const std::vector<Hit> expected = Unfolded(whole);
        ASSERT_EQ(handedOn.size(), expected.size()) << cr << " " << ci << " most " << most;
        for (std::size_t k = 0; k < expected.size(); ++k) {
          ASSERT_EQ(handedOn[k].offset, expected[k].offset) << k;
          ASSERT_EQ(handedOn[k].mirrorDelta, expected[k].mirrorDelta) << k;
        }
      }
    }
  }
  EXPECT_GT(repeatedAfterPieces, 10u);  // cycles were repeated after pieces
}

// The orbit of TraceOrbitTest.OrbitPastTheCountsLimitIsTracedUntilItEscapes:
// the plot trace goes on past the count's limit and records the one point of
// it inside the image (column 2, mirrored into 15, of row 2).
TEST(RecordOrbitPastTheCountsLimit, RecordsItLikeTheTracer) {
  HitRecord record;
  RecordOrbit(0.366279721f, -0.293862104f, OrbitSettings{67108864.0f}, PixelMapping{16, 8}, record);
  ASSERT_EQ(record.hits.size(), 1u);
  EXPECT_EQ(record.hits[0].offset, 17u);
  EXPECT_EQ(record.hits[0].mirrorDelta, 13);
  EXPECT_TRUE(record.repeats.empty());
}

// Bounded orbits past the count's limit fail with "Overflow", as the
// tracer's do: a fixed point, a 3-cycle and a 2-cycle.
TEST(RecordOrbitPastTheCountsLimit, BoundedOrbitFailsWhereTheCountStops) {
  for (const float cr : {0.0f, -1.755f, -1.0f}) {
    HitRecord record;
    const auto error = testing::ErrorOf([&] {
      RecordOrbit(cr, 0, OrbitSettings{16777218.0f}, PixelMapping{16, 8}, record);
    });
    EXPECT_EQ(error, ErrorCode::Overflow) << cr;
  }
}

}  // namespace
}  // namespace nebula
