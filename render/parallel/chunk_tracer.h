// The middle stage, on every core: traces chunks in any order, several at a
// time in one thread's lanes so that these never run dry while a chunk's
// last long orbits finish, and plots each chunk's batches: into the tally of
// its stretch as they come (the centre pair's hits folded apart, in order),
// or folded on its own in its own order. A finished chunk goes to the
// commit.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <vector>

#include "render/hits/pixel_mapping.h"
#include "render/orbit/orbit_lanes.h"
#include "render/parallel/chunk_dealer.h"
#include "render/parallel/chunk_plotter.h"

namespace nebula {

class InOrderCommit;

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
  PointBatch& NewBatch(HeldChunk& chunk);
  void ToLanes(PointBatch& batch, std::list<HeldChunk>::iterator chunk);
  void KeepSpares(std::size_t added);
  void CountHeldBytes(HeldChunk& chunk);
  void MapOwnTally(PairTally& tally);

  const ChunkPlan& plan_;
  ChunkDealer& dealer_;
  InOrderCommit& commit_;
  const unsigned thread_;
  OrbitSettings settings_;
  StepReport report_;
  OrbitLanes lanes_;
  ChunkPlotter plotter_;
  std::list<HeldChunk> held_;
  // The batches in the lanes, with their chunks: their kept states grow
  // until they come back. Those back and not yet plotted (folded chunks')
  // keep theirs, which are only counted.
  struct InLanes {
    PointBatch* batch;
    std::list<HeldChunk>::iterator chunk;
  };
  std::vector<InLanes> inLanes_;
  std::size_t returnedBytes_ = 0;
  // Plotted batches, newest last, whose lists keep their room for the next
  // ones: taken from the heap afresh, each batch's would cost several
  // allocations, on every thread at once.
  std::list<PointBatch> spares_;
  std::size_t sparesBytes_ = 0;
  // The tallies of this thread's own whose pages it has mapped.
  std::vector<const PairTally*> mappedTallies_;
};

}  // namespace nebula
