// Tallied hits against recorded ones applied in order, in both builds of
// the vector kernels.
#include "render/hits/tally_orbits.h"

#include <gtest/gtest.h>

#include <random>

#include "bitmap/bmp_layout.h"
#include "render/hits/hit_folder.h"
#include "render/hits/pair_tally.h"
#include "render/hits/record_orbits.h"
#include "render/kernel_build_test.h"
#include "render/orbit/orbit_lanes.h"

namespace nebula {
namespace {

class TallyOrbits : public testing::EachKernelBuild {};
NEBULA_IN_EACH_KERNEL_BUILD(TallyOrbits);

// A batch's points tallied give the image of their hits applied in order:
// orbits kept by the lanes, orbits too long for them (near the neck between
// the cardioid and the disk left of it they take thousands of steps to
// escape or to settle), cycles repeated to a final count that leaves part
// of a pass (with few hits, so that the counts stay below saturation), and
// the centre pair of every kind of size.
TEST_P(TallyOrbits, TalliesGiveTheBytesOfThePlottedHits) {
  std::mt19937 random(5);
  std::uniform_real_distribution<float> near(0.0f, 0.004f);
  std::uniform_real_distribution<float> anywhere(-2.0f, 0.6f);
  std::size_t longOrbits = 0;
  for (const std::int16_t size : {std::int16_t{48}, std::int16_t{49}, std::int16_t{51}}) {
    for (const float mode : {kInsideOrbit, kOutsideOrbit}) {
      for (const bool neck : {true, false}) {
        OrbitSettings settings{neck ? 20000.5f : 37.0f};
        settings.kernels = Build();
        const PixelMapping pixels{size, 3.0f};
        PointBatch batch;
        batch.CReal = neck ? -0.75f : anywhere(random);
        batch.CImags.push_back(0);  // on the real axis: the centre pair's hits
        for (int i = 0; i < (neck ? 120 : 12); ++i) {
          batch.CImags.push_back(neck ? near(random) : anywhere(random) / 2 + 0.3f);
        }
        ClassifyBatch(settings, mode, batch);
        for (std::size_t i = 0; i < batch.outcomes.size(); ++i) {
          longOrbits += batch.outcomes[i].OrbitClass == mode && !batch.outcomes[i].kept;
        }
        const auto area = static_cast<std::size_t>(PixelAreaSize(size, size));
        PixelArea expected(area);
        HitRecord hits;
        PlotSamplePoints(batch, settings, pixels, mode, hits);
        ApplyHits(hits, expected);
        PixelArea tallied(area);
        PairTally tally(size);
        HitFolder folder(size);
        FoldedHits centre;
        TallyTarget target;
        target.tally = &tally;
        target.folder = &folder;
        target.folded = &centre;
        TallySamplePoints(batch, settings, pixels, mode, target);
        ASSERT_TRUE(centre.counts.empty());
        tally.MoveInto(0, area, tallied.bytes.data(), tallied.dirtyBlocks);
        ApplyHits(centre.centre, tallied);
        CopyToMirrors(size, tallied);
        ASSERT_TRUE(tallied.bytes == expected.bytes) << size << " " << mode << " " << neck;
      }
    }
  }
  EXPECT_GT(longOrbits, 20u);
}

}  // namespace
}  // namespace nebula
