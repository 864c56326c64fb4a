// How the sampling order is cut into chunks and a chunk's points into
// batches. A chunk is one pass of the outer loop (a value of cr), or a part
// of one: folded on its own, a chunk holds all its counts until its commit,
// and a pass of a fine grid with long orbits would hold tens of MiB. Passes
// are split only where all their values of ci are listed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <limits>
#include <vector>

#include "render/orbit/kernel_builds.h"
#include "render/orbit/point_batch.h"
#include "render/orbit/seen_points.h"
#include "render/parallel/parallel_sampler.h"

namespace nebula {

// Where a chunk's points stand: the next value of ci and its pass of the
// inner loop.
struct ChunkPoints {
  std::int64_t index = 0;
  float cr = 0;
  float ci = 0;
  std::size_t pass = 0;
  // The next chunk's first pass, when the pass goes on in it.
  std::size_t endPass = std::numeric_limits<std::size_t>::max();
  bool more = false;             // whether the inner loop goes on
  std::exception_ptr endOfPass;  // the inner loop failed after the last point
};

class ChunkPlan {
 public:
  ChunkPlan(const SamplingGrid& grid, const RenderParams& params, const SamplerOptions& options,
            bool tallying);

  std::int64_t PartsPerPass() const { return partsPerPass_; }
  bool EndsPass(std::int64_t chunk) const { return chunk % partsPerPass_ + 1 == partsPerPass_; }
  // Sample points before the chunk, of `perPass` a pass.
  std::int64_t PointsBefore(std::int64_t chunk, std::int64_t perPass) const;

  // The start of chunk `index`, of the pass at cr.
  ChunkPoints Start(std::int64_t index, float cr) const;
  // The chunk's next points, a batch's worth: ci values in order, without
  // the skipped rectangle, and without the unseen escapes among the listed
  // values, which the batch counts. A failing step of ci comes after all of
  // them.
  void NextPoints(ChunkPoints& chunk, PointBatch& batch) const;

  // The memory the batches of a tracing thread may take before it adds no
  // further one to its lanes.
  std::size_t BatchBytesPerTracer() const { return batchBytesPerTracer_; }
  // The plotted batches a tracing thread keeps for its next ones: their
  // bytes at most, and the kept states a point of theirs keeps room for.
  std::size_t SpareBytesPerTracer() const { return spareBytesPerTracer_; }
  std::size_t SpareKeptRoomPerPoint() const { return spareKeptRoomPerPoint_; }

 private:
  void ListInnerValues();
  void SplitPasses(std::size_t span, const RenderParams& params, bool tallying);

  const SamplingGrid& grid_;
  std::vector<float> innerValues_;  // of ci, in order, each of which the loop takes
  bool innerListed_ = false;        // whether they are all of them
  std::size_t partSpan_ = 0;        // passes of the inner loop a chunk takes, when it splits them
  std::int64_t partsPerPass_ = 1;   // chunks a pass of the outer loop takes
  std::size_t batchPoints_ = 0;     // sample points a batch takes at most
  std::size_t batchBytesPerTracer_ = 0;
  std::size_t spareBytesPerTracer_ = 0;
  std::size_t spareKeptRoomPerPoint_ = kKeptRoomPerPoint;
  UnseenEscapes unseen_;
  KernelBuild kernels_ = ProcessorKernels();
};

}  // namespace nebula
