#include "render/parallel/chunk_plotter.h"

#include <algorithm>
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
  while (!chunk.batches.empty() && chunk.batches.front().returned) {
    // The hits made before a failure stay.
    if (!chunk.failure) {
      // A very long orbit's hits are folded a piece at a time, the rest
      // once the batch is plotted.
      const auto fold = [&](HitRecord& record) {
        folder_.Fold(record, chunk.hits);
        record.Clear();
      };
      const HitPieces pieces{kOrbitPieceHits, fold};
      try {
        PlotSamplePoints(chunk.batches.front(), settings, pixels_, OrbitMode_, plotted_, &pieces);
      } catch (const RuntimeError&) {
        chunk.failure = std::current_exception();
      }
      fold(plotted_);
      constexpr std::size_t kKeptCapacity = std::size_t{1} << 16;
      if (plotted_.hits.capacity() > kKeptCapacity) plotted_ = HitRecord{};
    }
    Spend(chunk.batches, chunk.batches.begin(), spent);
  }
  if (chunk.Done() && !chunk.failure) chunk.failure = chunk.points.endOfPass;
}

// Waiting for the batches before it, a batch would hold the states its
// orbits kept: with a long orbit early in a chunk, the batches after it
// would take the thread's whole budget and leave the lanes short of points.
void ChunkPlotter::PlotReturned(HeldChunk& chunk, PointBatch& batch, const OrbitSettings& settings,
                                std::list<PointBatch>* spent) {
  if (chunk.tally == nullptr) return Plot(chunk, settings, spent);
  const auto share = std::find_if(chunk.shares.begin(), chunk.shares.end(),
                                  [&](const PlottedShare& s) { return s.batch == &batch; });
  const auto node = std::find_if(chunk.batches.begin(), chunk.batches.end(),
                                 [&](const PointBatch& b) { return &b == &batch; });
  target_.tally = chunk.tally;
  target_.folder = &folder_;
  target_.folded = &share->hits;
  try {
    TallySamplePoints(batch, settings, pixels_, OrbitMode_, target_);
  } catch (const RuntimeError&) {
    share->failure = std::current_exception();
  }
  share->batch = nullptr;
  Spend(chunk.batches, node, spent);
  FoldShares(chunk);
  if (chunk.Done() && !chunk.failure) chunk.failure = chunk.points.endOfPass;
}

// The plotted shares at the front, in order; from the first failure on
// they are no longer needed.
void ChunkPlotter::FoldShares(HeldChunk& chunk) {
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
