// Tallied hits against recorded ones applied in order, in both builds of
// the vector kernels.
#include "render/hits/tally_orbits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "bitmap/bmp_layout.h"
#include "render/hits/hit_folder.h"
#include "render/hits/pair_tally.h"
#include "render/hits/record_orbits.h"
#include "render/kernel_build_test.h"
#include "render/orbit/cycle_proof.h"
#include "render/orbit/orbit_lanes.h"

namespace nebula {
namespace {

class TallyOrbits : public testing::EachKernelBuild {};
NEBULA_IN_EACH_KERNEL_BUILD(TallyOrbits);

// The image of a batch's hits tallied, the centre pair's applied in order.
std::vector<std::uint8_t> TalliedImage(const PointBatch& batch, const OrbitSettings& settings,
                                       const PixelMapping& pixels, float mode) {
  const std::int16_t size = pixels.BitmapSize;
  const auto area = static_cast<std::size_t>(PixelAreaSize(size, size));
  PixelArea tallied(area);
  PairTally tally(size);
  HitFolder folder(size);
  FoldedHits centre;
  TallyTarget target;
  target.tally = &tally;
  target.folder = &folder;
  target.folded = &centre;
  TallySamplePoints(batch, settings, pixels, mode, target);
  EXPECT_TRUE(centre.counts.empty());
  tally.MoveInto(0, area, tallied.bytes.data(), tallied.dirtyBlocks);
  ApplyHits(centre.centre, tallied);
  CopyToMirrors(size, tallied);
  return tallied.bytes;
}

// The image of the same batch's hits recorded and applied in order.
std::vector<std::uint8_t> PlottedImage(const PointBatch& batch, const OrbitSettings& settings,
                                       const PixelMapping& pixels, float mode) {
  const std::int16_t size = pixels.BitmapSize;
  PixelArea expected(static_cast<std::size_t>(PixelAreaSize(size, size)));
  HitRecord hits;
  PlotSamplePoints(batch, settings, pixels, mode, hits);
  ApplyHits(hits, expected);
  return expected.bytes;
}

// A batch's points tallied give the image of their hits applied in order:
// orbits kept by the lanes, orbits too long for them (near the neck between
// the cardioid and the disk left of it they take thousands of steps to
// escape or to settle; with their tails kept or not), cycles repeated to a final count that leaves
// part of a pass (with few hits, so that the counts stay below saturation), and the centre pair of
// every kind of size.
TEST_P(TallyOrbits, TalliesGiveTheBytesOfThePlottedHits) {
  std::mt19937 random(5);
  std::uniform_real_distribution<float> near(0.0f, 0.004f);
  std::uniform_real_distribution<float> anywhere(-2.0f, 0.6f);
  std::size_t longOrbits = 0;
  std::size_t tails = 0;
  for (const std::int16_t size : {std::int16_t{48}, std::int16_t{49}, std::int16_t{51}}) {
    for (const float mode : {kInsideOrbit, kOutsideOrbit}) {
      for (const bool neck : {true, false}) {
        const bool keepTails = neck && size != 49;
        OrbitSettings settings{neck ? 20000.5f : 37.0f};
        settings.kernels = Build();
        const PixelMapping pixels{size, 3.0f};
        PointBatch batch;
        batch.CReal = neck ? -0.75f : anywhere(random);
        batch.CImags.push_back(0);  // on the real axis: the centre pair's hits
        for (int i = 0; i < (neck ? 120 : 12); ++i) {
          batch.CImags.push_back(neck ? near(random) : anywhere(random) / 2 + 0.3f);
        }
        ClassifyBatch(settings, mode, batch, keepTails);
        for (std::size_t i = 0; i < batch.outcomes.size(); ++i) {
          longOrbits += batch.outcomes[i].OrbitClass == mode && !batch.outcomes[i].kept;
          tails += !batch.outcomes[i].kept && batch.outcomes[i].count != 0;
        }
        ASSERT_TRUE(TalliedImage(batch, settings, pixels, mode) ==
                    PlottedImage(batch, settings, pixels, mode))
            << size << " " << mode << " " << neck;
      }
    }
  }
  EXPECT_GT(longOrbits, 20u);
  EXPECT_GT(tails, 10u);
}

// Orbits too long for the lanes that settle into a cycle on the centre pair,
// on the real axis and about it: just left of the neck the 2-cycle attracts
// so slowly that its states repeat only after thousands of steps.
TEST_P(TallyOrbits, LongCyclesOnTheCentrePairGiveTheBytesOfThePlottedHits) {
  OrbitSettings settings{20000.5f};
  settings.kernels = Build();
  const float mode = ClassOfBoundedOrbit(settings.Nmax);
  std::size_t longCycles = 0;
  for (const std::int16_t size : {std::int16_t{48}, std::int16_t{49}}) {
    const PixelMapping pixels{size, 3.0f};
    PointBatch batch;
    batch.CReal = -0.7515f;
    for (int i = 0; i < 8; ++i) batch.CImags.push_back(static_cast<float>(i) * 0.0005f);
    ClassifyBatch(settings, mode, batch);
    for (std::size_t i = 0; i < batch.outcomes.size(); ++i) {
      if (batch.outcomes[i].OrbitClass != mode || batch.outcomes[i].kept) continue;
      std::vector<State> states;
      std::uint64_t period = 0;
      ASSERT_TRUE(TraceStates(batch.CReal, batch.CImags[i], settings, states, period));
      longCycles += period != 0;
    }
    ASSERT_TRUE(TalliedImage(batch, settings, pixels, mode) ==
                PlottedImage(batch, settings, pixels, mode))
        << size;
  }
  EXPECT_GT(longCycles, 4u);
}

// Kept states whose pixels only the exact mapping can tell, as a half-integer
// of a column gives them: on their own, in cycles that are tallied, in
// cycles with a hit on the centre pair (folded), and outside the border.
TEST_P(TallyOrbits, UnsurePixelsGiveTheBytesOfThePlottedHits) {
  OrbitSettings settings{37.0f};
  settings.kernels = Build();
  const PixelMapping pixels{48, 1.5f};  // a column is R(18 zi + 24); the centre pair 24, 25
  const auto tie = [](float column) { return (column - 24) / 18; };
  const State sure{0.1f, 0.2f};
  const State inside{0.1f, tie(30.5f)};
  const State inside2{-0.3f, tie(11.5f)};
  const State outside{0.1f, tie(60.5f)};
  const State centre{0.1f, 0};
  // Unsure as the pair keys see them.
  const State ties[] = {inside, inside2, outside};
  std::uint32_t keys[3];
  std::uint64_t bits = 0;
  PairKeys(Build(), ties, 3, PairTally::MappingFor(pixels.BitmapSize, pixels.ZoomFactor), keys,
           &bits);
  ASSERT_EQ(bits, 7u);
  struct Orbit {
    std::vector<State> states;
    std::uint32_t period;
  };
  const Orbit orbits[] = {
      {{sure, inside, outside, centre, inside2}, 0},
      {{sure, inside, sure, inside2, inside}, 2},
      {{outside, inside, centre, sure}, 3},
      {{inside2, sure, outside}, 1},
      {{inside, inside2, sure}, 3},
  };
  PointBatch batch;
  for (const Orbit& orbit : orbits) {
    PointOutcome outcome;
    outcome.OrbitClass = kInsideOrbit;
    outcome.first = static_cast<std::uint32_t>(batch.kept.size());
    outcome.count = static_cast<std::uint32_t>(orbit.states.size());
    outcome.period = orbit.period;
    outcome.kept = true;
    batch.outcomes.push_back(outcome);
    batch.CImags.push_back(0);
    batch.kept.insert(batch.kept.end(), orbit.states.begin(), orbit.states.end());
  }
  batch.outcomes.emplace_back().OrbitClass = kOutsideOrbit;  // another class: no hits
  batch.CImags.push_back(0);
  const std::vector<std::uint8_t> plotted = PlottedImage(batch, settings, pixels, kInsideOrbit);
  EXPECT_TRUE(TalliedImage(batch, settings, pixels, kInsideOrbit) == plotted);
  EXPECT_GT(std::count(plotted.begin(), plotted.end(), 0), 0);
}

// Kept states laid out in another order than their points, as the lanes
// finish orbits: the centre pair's hits still come in the order of the
// points, and those of cycles in the order of their passes, the part of a
// pass at the end included. A hit on the axis writes its own pixel alone
// and one beside it both pixels of the pair, so the pair's counts tell the
// order.
TEST_P(TallyOrbits, CentrePairHitsComeInTheOrderOfThePoints) {
  OrbitSettings settings{37.0f};
  settings.kernels = Build();
  const PixelMapping pixels{48, 1.5f};  // a column is R(18 zi + 24); the centre pair 24, 25
  const State onAxis{0.1f, 0};
  const State beside{0.1f, 1.0f / 18};
  const State sure{0.1f, 0.2f};
  struct Orbit {
    std::vector<State> states;
    std::uint32_t period;
  };
  // The cycles leave 11 passes and none, 16 passes and 1 state, the last
  // hit on the axis.
  const Orbit orbits[] = {{{sure, onAxis}, 0}, {{beside, sure, sure}, 0},
                          {{onAxis}, 0},       {{onAxis, beside, beside, onAxis}, 3},
                          {{sure}, 0},         {{beside, onAxis}, 0},
                          {{beside}, 0},       {{beside, sure, onAxis, sure}, 2}};
  PointBatch batch;
  for (const Orbit& orbit : orbits) {
    PointOutcome& outcome = batch.outcomes.emplace_back();
    outcome.OrbitClass = kInsideOrbit;
    outcome.count = static_cast<std::uint32_t>(orbit.states.size());
    outcome.period = orbit.period;
    outcome.kept = true;
    batch.CImags.push_back(0);
  }
  for (std::size_t i = std::size(orbits); i-- > 0;) {
    batch.outcomes[i].first = static_cast<std::uint32_t>(batch.kept.size());
    batch.kept.insert(batch.kept.end(), orbits[i].states.begin(), orbits[i].states.end());
  }
  const std::vector<std::uint8_t> plotted = PlottedImage(batch, settings, pixels, kInsideOrbit);
  EXPECT_TRUE(TalliedImage(batch, settings, pixels, kInsideOrbit) == plotted);
}

// More kept states than the tally keys at a time: cycles across the ends of
// its windows, one longer than a window, and the centre pair's hits among
// them, the states laid out in another order than their points.
TEST_P(TallyOrbits, ManyKeptStatesGiveTheBytesOfThePlottedHits) {
  OrbitSettings settings{10000.0f};
  settings.kernels = Build();
  const PixelMapping pixels{200, 3.0f};
  std::mt19937 random(11);
  std::uniform_real_distribution<float> anywhere(-1.4f, 1.4f);
  std::uniform_int_distribution<std::uint32_t> length(1, 3000);
  PointBatch batch;
  std::vector<std::vector<State>> orbits;
  for (int i = 0; i < 24; ++i) {
    const std::uint32_t count = i == 9 ? 9000 : length(random);
    std::vector<State>& states = orbits.emplace_back(count);
    for (State& z : states) z = State{anywhere(random), anywhere(random)};
    PointOutcome& outcome = batch.outcomes.emplace_back();
    outcome.OrbitClass = kInsideOrbit;
    outcome.count = count;
    outcome.period =
        i % 3 == 0 ? 0 : std::uniform_int_distribution<std::uint32_t>(1, count)(random);
    outcome.kept = true;
    batch.CImags.push_back(0);
  }
  for (std::size_t i = orbits.size(); i-- > 0;) {
    batch.outcomes[i].first = static_cast<std::uint32_t>(batch.kept.size());
    batch.kept.insert(batch.kept.end(), orbits[i].begin(), orbits[i].end());
  }
  ASSERT_GT(batch.kept.size(), 3 * std::size_t{9000});
  const std::vector<std::uint8_t> plotted = PlottedImage(batch, settings, pixels, kInsideOrbit);
  EXPECT_TRUE(TalliedImage(batch, settings, pixels, kInsideOrbit) == plotted);
  EXPECT_LT(std::count(plotted.begin(), plotted.end(), 255), std::ssize(plotted) / 4);
}

}  // namespace
}  // namespace nebula
