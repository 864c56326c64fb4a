#include "render/parallel/chunk_plotter.h"

#include <utility>

#include "console/runtime_error.h"
#include "render/orbit/orbit_lanes.h"

namespace nebula {

ChunkPlotter::ChunkPlotter(const PixelMapping& pixels, float OrbitMode)
    : pixels_(pixels),
      OrbitMode_(OrbitMode),
      folder_(pixels.BitmapSize, OrbitMode == kInsideOrbit ? HitFolder::Merging::kOnePerPair
                                                           : HitFolder::Merging::kBlockOrder) {}

void ChunkPlotter::Plot(HeldChunk& chunk, const OrbitSettings& settings,
                        std::list<PointBatch>* spent) {
  while (!chunk.batches.empty() && chunk.batches.front().returned) {
    // A tallied chunk's failure is replayed by the committing thread from
    // the chunk's start; the hits a folded one made before it stay.
    if (!chunk.failure) {
      try {
        if (chunk.tally != nullptr) {
          target_.tally = chunk.tally;
          target_.folder = &folder_;
          target_.folded = &chunk.hits;
          TallySamplePoints(chunk.batches.front(), settings, pixels_, OrbitMode_, target_);
        } else {
          PlotSamplePoints(chunk.batches.front(), settings, pixels_, OrbitMode_, plotted_);
        }
      } catch (const RuntimeError&) {
        chunk.failure = std::current_exception();
      }
      if (chunk.tally == nullptr) {
        folder_.Fold(plotted_, chunk.hits);
        plotted_.Clear();
        constexpr std::size_t kKeptCapacity = std::size_t{1} << 16;
        if (plotted_.hits.capacity() > kKeptCapacity) plotted_ = HitRecord{};
      }
    }
    if (spent != nullptr) {
      spent->splice(spent->end(), chunk.batches, chunk.batches.begin());
    } else {
      chunk.batches.pop_front();
    }
  }
  if (chunk.Done() && !chunk.failure) chunk.failure = chunk.points.endOfPass;
}

std::exception_ptr ReplayChunk(const ChunkPlan& plan, const RenderParams& params,
                               const PixelMapping& pixels, OrbitSettings settings,
                               std::int64_t index, float cr, FoldedHits& hits) {
  settings.stop = nullptr;
  settings.poll = nullptr;
  settings.steps = nullptr;
  OrbitLanes lanes(settings, params.OrbitMode);
  ChunkPlotter plotter(pixels, params.OrbitMode);
  HeldChunk chunk;
  chunk.points = plan.Start(index, cr);
  while (chunk.points.more && !chunk.failure) {
    plan.NextPoints(chunk.points, chunk.batches.emplace_back());
    lanes.Add(chunk.batches.back());
    while (lanes.Run() != nullptr) {
    }
    plotter.Plot(chunk, settings);
  }
  std::swap(hits, chunk.hits);
  return chunk.failure;
}

}  // namespace nebula
