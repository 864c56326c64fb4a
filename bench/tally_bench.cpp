// Benchmark of the hit tally, run by hand: the batches of every fourth pass
// of the default Buddhabrot and Mandelcloud, traced once and held, then
// tallied over and over as one thread tallies them, a stretch at a time
// moved into the image. Nanoseconds per plotted point, for the pair keys
// alone, the adds of their keys to the tally alone, the keys added as they
// are made (these three but for the orbits that the tally takes apart), the
// whole tally of the batches and the moves.
//   cmake --workflow --preset bench && ./build/bench/bench/tally_bench [rounds [case]]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <list>
#include <string_view>
#include <vector>

#include "bitmap/image_geometry.h"
#include "render/hits/hit_folder.h"
#include "render/hits/hit_maker.h"
#include "render/hits/pair_tally.h"
#include "render/hits/tally_orbits.h"
#include "render/orbit/cycle_proof.h"
#include "render/orbit/orbit_lanes.h"
#include "render/parallel/chunk_plan.h"
#include "render/sampling_grid.h"

namespace {

using namespace nebula;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t kPassesApart = 4;
// About the stretches of a render on one thread.
constexpr std::size_t kStretches = 48 / kPassesApart;

struct Case {
  std::string_view name;
  RenderParams params;
};

const Case kCases[] = {
    {"Buddhabrot", RenderParams{10000, 10, "bench-bdb", 1024, 1.5f, 2, 1}},
    {"Mandelcloud", RenderParams{1000, 200, "bench-mcloud", 1024, 1.5f, 2, 0}},
};

// The points the plot traces of a batch make, inside the image or not.
std::uint64_t PlottedPoints(const PointBatch& batch, const OrbitSettings& settings, float mode) {
  std::uint64_t points = 0;
  std::vector<State> states;
  for (std::size_t i = 0; i < batch.outcomes.size(); ++i) {
    const PointOutcome& outcome = batch.outcomes[i];
    if (outcome.failed || outcome.OrbitClass != mode) continue;
    std::uint64_t count = outcome.count;
    std::uint64_t period = outcome.period;
    if (!outcome.kept) {
      if (!TraceStates(batch.CReal, batch.CImags[i], settings, states, period)) std::abort();
      count = states.size();
    }
    points += period == 0 ? count : static_cast<std::uint64_t>(FinalCountOfCycle(settings.Nmax));
  }
  return points;
}

double Seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void Run(const Case& c, int rounds) {
  const RenderParams& p = c.params;
  const SamplingGrid grid = GridFor(p, ComputeGridStep(p.Nmax, p.StepFact, p.BitmapSize));
  const SamplerOptions options;
  const ChunkPlan plan(grid, p, options, true);
  OrbitSettings settings{p.Nmax};
  const PixelMapping pixels{p.BitmapSize, p.ZoomFactor};
  std::list<PointBatch> batches;
  std::uint64_t points = 0;
  std::int64_t index = 0;
  for (float cr = grid.outer.start; grid.outer.Continues(cr); ++index) {
    if (index % (kPassesApart * plan.PartsPerPass()) < plan.PartsPerPass()) {
      ChunkPoints chunk = plan.Start(index, cr);
      while (chunk.more) {
        PointBatch& batch = batches.emplace_back();
        plan.NextPoints(chunk, batch);
        ClassifyBatch(settings, p.OrbitMode, batch);
        points += PlottedPoints(batch, settings, p.OrbitMode);
      }
    }
    if (plan.EndsPass(index)) cr = grid.outer.Next(cr, Place{});
  }
  const ImageGeometry image(p.BitmapSize);
  PairTally tally(p.BitmapSize);
  HitFolder folder(p.BitmapSize);
  FoldedHits centre;
  TallyTarget target;
  target.tally = &tally;
  target.folder = &folder;
  target.folded = &centre;
  PixelArea area(static_cast<std::size_t>(image.area));
  const HitMaker maker(pixels, settings.kernels);
  const std::size_t perStretch = std::max<std::size_t>(1, batches.size() / kStretches);
  double keys = 1e9;
  double adds = 1e9;
  double added = 1e9;
  double tallied = 1e9;
  double moved = 1e9;
  for (int round = 0; round < rounds; ++round) {
    auto start = Clock::now();
    for (const PointBatch& batch : batches) maker.QuickKeys(batch.kept, target.keys, target.unsure);
    keys = std::min(keys, Seconds(start));
    double adding = 0;
    for (const PointBatch& batch : batches) {
      maker.QuickKeys(batch.kept, target.keys, target.unsure);
      start = Clock::now();
      tally.AddAll(target.keys.data(), target.keys.size());
      adding += Seconds(start);
    }
    adds = std::min(adds, adding);
    tally.MoveInto(0, area.bytes.size(), area.bytes.data(), area.dirtyBlocks);
    start = Clock::now();
    for (const PointBatch& batch : batches) {
      maker.AddQuickKeys(batch.kept.data(), batch.kept.size(), tally.OwnCounts(), target.unsure);
    }
    added = std::min(added, Seconds(start));
    tally.MoveInto(0, area.bytes.size(), area.bytes.data(), area.dirtyBlocks);
    double tallying = 0;
    double moving = 0;
    std::size_t n = 0;
    for (const PointBatch& batch : batches) {
      start = Clock::now();
      TallySamplePoints(batch, settings, pixels, p.OrbitMode, target);
      tallying += Seconds(start);
      if (++n % perStretch != 0 && n != batches.size()) continue;
      start = Clock::now();
      tally.MoveInto(0, area.bytes.size(), area.bytes.data(), area.dirtyBlocks);
      moving += Seconds(start);
    }
    centre = FoldedHits{};
    tallied = std::min(tallied, tallying);
    moved = std::min(moved, moving);
  }
  const double scale = 1e9 / static_cast<double>(points);
  std::printf(
      "%-12s %5zu batches %9llu points  keys %.2f  adds %.2f  keys added %.2f  tally %.2f  moves "
      "%.2f ns/point\n",
      c.name.data(), batches.size(), static_cast<unsigned long long>(points), keys * scale,
      adds * scale, added * scale, tallied * scale, moved * scale);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  const std::string_view only = argc > 2 ? argv[2] : "";
  for (const Case& c : kCases) {
    if (only.empty() || c.name == only) Run(c, rounds);
  }
  return 0;
}
