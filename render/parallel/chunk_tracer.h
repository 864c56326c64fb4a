// The middle stage, on every core: traces chunks in any order, several at a
// time in one thread's lanes so that these never run dry while a chunk's
// last long orbits finish, and plots each chunk's batches in its own order:
// into the tally of its stretch (the centre pair's hits folded apart), or
// folded on its own. A finished chunk goes to the commit.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <list>

#include "render/hits/hit_folder.h"
#include "render/hits/pair_tally.h"
#include "render/hits/pixel_mapping.h"
#include "render/hits/record_orbits.h"
#include "render/hits/tally_orbits.h"
#include "render/orbit/orbit_lanes.h"
#include "render/parallel/chunk_dealer.h"

namespace nebula {

class InOrderCommit;

// A chunk being traced: its points handed to the lanes a batch at a time
// and plotted in order.
struct HeldChunk {
  ChunkPoints points;
  std::list<PointBatch> batches;  // in the lanes or waiting to be plotted, in order
  PairTally* tally = nullptr;     // when tallied: the hits away from the centre pair
  std::size_t bytes = 0;          // that it held when last counted
  FoldedHits hits;                // of the batches plotted so far (when tallied, the centre pair's)
  std::exception_ptr failure;     // raised at the end of `hits`

  bool Done() const { return batches.empty() && (failure || !points.more); }
};

// Plots the batches of a chunk that the lanes have returned.
class ChunkPlotter {
 public:
  ChunkPlotter(const PixelMapping& pixels, float OrbitMode);
  // In order, up to the chunk's first failure, folding their hits into the
  // chunk's; the points after it are not needed. A batch that is done but
  // not yet returned stays: the lanes still hold it.
  void Plot(HeldChunk& chunk, const OrbitSettings& settings);
  void Finish(HeldChunk& chunk) { folder_.Finish(chunk.hits); }

 private:
  PixelMapping pixels_;
  float OrbitMode_;
  HitFolder folder_;
  HitRecord plotted_;
  TallyTarget target_;
};

class ChunkTracer {
 public:
  // Thread `thread` traces with `settings`; its orbit steps are added to
  // the work done after every batch it plots, and to the statistics at its
  // end, when the options ask for them.
  ChunkTracer(const ChunkPlan& plan, const RenderParams& params, const PixelMapping& pixels,
              ChunkDealer& dealer, InOrderCommit& commit, unsigned thread,
              const OrbitSettings& settings, const SamplerOptions& options, StageWaits& waits);
  ChunkTracer(const ChunkTracer&) = delete;
  ChunkTracer& operator=(const ChunkTracer&) = delete;

  // Traces chunks until none is left, calling `between` after every batch
  // plotted. The next points join the lanes while the last ones of a batch
  // are still being traced. While nothing is held and no chunk is to be had
  // it waits for one when `wait`; otherwise it calls `idle`, which tells
  // whether to go on.
  void Run(bool wait, const std::function<void()>& between, const std::function<bool()>& idle);

 private:
  // The orbit steps of the tracer: added to the work done as they are made,
  // and to the statistics once its lanes, which count them to the end, are
  // gone, however its tracing ends.
  struct StepReport {
    const SamplerOptions& options;
    StageWaits& waits;
    std::uint64_t steps = 0;
    std::uint64_t reported = 0;  // of them, added to the work done

    bool Wanted() const { return options.stats != nullptr || options.workDone != nullptr; }
    void Flush();
    ~StepReport();
  };

  bool AddBatch(bool mayWait);
  void CountHeldBytes(HeldChunk& chunk);

  const ChunkPlan& plan_;
  ChunkDealer& dealer_;
  InOrderCommit& commit_;
  const unsigned thread_;
  OrbitSettings settings_;
  StepReport report_;
  OrbitLanes lanes_;
  ChunkPlotter plotter_;
  std::list<HeldChunk> held_;
};

// Traces a chunk once more on the calling thread, folding its hits on their
// own as the sampling order makes them: the hits up to its failure, which is
// returned.
std::exception_ptr ReplayChunk(const ChunkPlan& plan, const RenderParams& params,
                               const PixelMapping& pixels, OrbitSettings settings,
                               std::int64_t index, float cr, FoldedHits& hits);

}  // namespace nebula
