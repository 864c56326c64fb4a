// A chunk's points as they come back from the lanes: into the tally of its
// stretch as each batch comes (the centre pair's hits kept apart, in the
// chunk's order), or folded on its own in the chunk's order; and the replay
// of a chunk on the committing thread.
#pragma once

#include <cstdint>
#include <exception>
#include <list>

#include "render/hits/hit_folder.h"
#include "render/hits/pair_tally.h"
#include "render/hits/pixel_mapping.h"
#include "render/hits/record_orbits.h"
#include "render/hits/tally_orbits.h"
#include "render/orbit/point_batch.h"
#include "render/orbit/trace_settings.h"
#include "render/parallel/chunk_plan.h"
#include "render/render_params.h"

namespace nebula {

// A tallied batch's share of its chunk's order: what of its plot depends on
// the order, kept until the batches before it are plotted too.
struct PlottedShare {
  const PointBatch* batch = nullptr;  // until it is plotted
  FoldedHits hits;                    // the centre pair's
  std::exception_ptr failure;         // raised at the end of `hits`
};

// A chunk being traced: its points handed to the lanes a batch at a time
// and plotted.
struct HeldChunk {
  ChunkPoints points;
  std::list<PointBatch> batches;  // in the lanes or waiting to be plotted, in order
  PairTally* tally = nullptr;     // when tallied: the hits away from the centre pair
  std::size_t bytes = 0;          // that it held when last counted
  FoldedHits hits;                // of the batches plotted so far (when tallied, the centre pair's)
  std::exception_ptr failure;     // raised at the end of `hits`
  // Tallied: the shares of its batches from the first not yet in `hits` on,
  // in order, each made with its batch.
  std::list<PlottedShare> shares;

  bool Done() const { return batches.empty() && shares.empty() && (failure || !points.more); }
};

// Plots the batches of a chunk that the lanes have returned.
class ChunkPlotter {
 public:
  ChunkPlotter(const PixelMapping& pixels, float OrbitMode);
  // A chunk folded on its own: its returned batches in order, up to the
  // chunk's first failure, folding their hits into the chunk's; the points
  // after it are not needed. A batch that is done but not yet returned
  // stays: the lanes still hold it. Plotted batches go to the end of `spent`
  // with their lists' room, when given.
  void Plot(HeldChunk& chunk, const OrbitSettings& settings,
            std::list<PointBatch>* spent = nullptr);
  // A batch of the chunk the lanes have just returned, and what is plotted
  // after it. Tallied, it is plotted at once: the counts away from the
  // centre pair commute, and a failure is replayed from the stretch's start
  // (InOrderCommit), so only the centre pair's hits and the failure wait in
  // its share for the batches before it.
  void PlotReturned(HeldChunk& chunk, PointBatch& batch, const OrbitSettings& settings,
                    std::list<PointBatch>* spent);
  void Finish(HeldChunk& chunk) { folder_.Finish(chunk.hits); }

 private:
  void FoldShares(HeldChunk& chunk);

  PixelMapping pixels_;
  float OrbitMode_;
  HitFolder folder_;
  HitRecord plotted_;
  TallyTarget target_;
};

// Traces a chunk once more on the calling thread, folding its hits on their
// own as the sampling order makes them: the hits up to its failure, which is
// returned.
std::exception_ptr ReplayChunk(const ChunkPlan& plan, const RenderParams& params,
                               const PixelMapping& pixels, OrbitSettings settings,
                               std::int64_t index, float cr, FoldedHits& hits);

}  // namespace nebula
