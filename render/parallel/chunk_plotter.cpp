#include "render/parallel/chunk_plotter.h"

#include <iterator>
#include <utility>

#include "console/runtime_error.h"
#include "render/orbit/orbit_lanes.h"

namespace nebula {

namespace {

// A plotted batch, to the end of `spent` with its lists' room when given.
void Spend(std::list<PointBatch>& batches, std::list<PointBatch>::iterator batch,
           std::list<PointBatch>* spent) {
  if (spent != nullptr) {
    spent->splice(spent->end(), batches, batch);
  } else {
    batches.erase(batch);
  }
}

}  // namespace

ChunkPlotter::ChunkPlotter(const PixelMapping& pixels, float OrbitMode)
    : pixels_(pixels),
      OrbitMode_(OrbitMode),
      folder_(pixels.BitmapSize, OrbitMode == kInsideOrbit ? HitFolder::Merging::kOnePerPair
                                                           : HitFolder::Merging::kBlockOrder) {}

void ChunkPlotter::Plot(HeldChunk& chunk, const OrbitSettings& settings,
                        std::list<PointBatch>* spent) {
  if (chunk.tally != nullptr) {
    PlotTallied(chunk, settings, spent);
  } else {
    while (!chunk.batches.empty() && chunk.batches.front().returned) {
      if (!chunk.failure) {
        try {
          PlotSamplePoints(chunk.batches.front(), settings, pixels_, OrbitMode_, plotted_);
        } catch (const RuntimeError&) {
          chunk.failure = std::current_exception();
        }
        // The hits made before a failure stay.
        folder_.Fold(plotted_, chunk.hits);
        plotted_.Clear();
        constexpr std::size_t kKeptCapacity = std::size_t{1} << 16;
        if (plotted_.hits.capacity() > kKeptCapacity) plotted_ = HitRecord{};
      }
      Spend(chunk.batches, chunk.batches.begin(), spent);
    }
  }
  if (chunk.Done() && !chunk.failure) chunk.failure = chunk.points.endOfPass;
}

// A batch waiting for those before it would hold the states its orbits kept,
// so that with a long orbit early in a chunk the batches after it would take
// the thread's whole budget and leave the lanes short of points.
void ChunkPlotter::PlotTallied(HeldChunk& chunk, const OrbitSettings& settings,
                               std::list<PointBatch>* spent) {
  // Batches are added at the end of the chunk's, so the ones without a share
  // yet come last.
  std::size_t shared = 0;
  for (const PlottedShare& share : chunk.shares) shared += share.batch != nullptr ? 1 : 0;
  for (auto batch = std::next(chunk.batches.begin(), static_cast<std::ptrdiff_t>(shared));
       batch != chunk.batches.end(); ++batch) {
    chunk.shares.emplace_back().batch = &*batch;
  }
  auto share = chunk.shares.begin();
  for (auto batch = chunk.batches.begin(); batch != chunk.batches.end();) {
    while (share->batch != &*batch) ++share;
    if (!batch->returned) {
      ++batch;
      continue;
    }
    target_.tally = chunk.tally;
    target_.folder = &folder_;
    target_.folded = &share->hits;
    try {
      TallySamplePoints(*batch, settings, pixels_, OrbitMode_, target_);
    } catch (const RuntimeError&) {
      share->failure = std::current_exception();
    }
    share->batch = nullptr;
    Spend(chunk.batches, batch++, spent);
  }
  // What depends on the order, from the first failure on no longer needed.
  while (!chunk.shares.empty() && chunk.shares.front().batch == nullptr) {
    PlottedShare& first = chunk.shares.front();
    if (!chunk.failure) {
      AppendRecord(first.hits.centre, chunk.hits.centre);
      chunk.failure = first.failure;
    }
    chunk.shares.pop_front();
  }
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
