#include "render/parallel/chunk_plan.h"

#include <algorithm>

#include "console/runtime_error.h"
#include "render/orbit/exact_step.h"
#include "render/parallel/unseen_escapes.h"
#include "render/render_places.h"

namespace nebula {

namespace {

// The memory the batches all tracing threads hold may take, shared among
// them within these bounds. Batches wait, with the states their orbits
// kept, until the first batch of their chunk is plotted: a share of a fixed
// budget keeps a render's memory flat however many batches a chunk of a
// dense grid makes. Tallied in tallies of each thread's own, the threads
// hold a tally pair each besides; the others, larger images. A thread's
// plotting buffers grow to a few times its share, so the share shrinks with
// the thread count: with many threads that keeps a large image within its
// pixel area and a fixed 64 MiB. A thread's batches go beyond its share by
// the last batch added, and its plotting buffers and the heap's loose room
// follow them: at 15 threads each thread held about four times its share,
// and budgets twice these took 20 MiB more and traced no faster.
constexpr std::size_t kMostBatchBytes = std::size_t{8} << 20;
constexpr std::size_t kMostOtherBatchBytes = std::size_t{4} << 20;
constexpr std::size_t kLeastBatchBytesPerTracer = std::size_t{256} << 10;
constexpr std::size_t kMostBatchBytesPerTracer = std::size_t{8} << 20;
// A batch's points are a share of the thread's budget: a batch may be added
// just below the budget, and its kept states then go beyond it. Tallied in
// a thread's own tallies, batches a third larger keep the default
// Buddhabrot on many threads as fast as with twice the budget.
constexpr std::size_t kBatchBytesPerPoint = std::size_t{8} << 10;
constexpr std::size_t kOwnTallyBatchBytesPerPoint = std::size_t{6} << 10;
// Plotted batches a thread keeps for its next ones, with their lists' room:
// with many threads a batch has room for few points, and a chunk's batches
// come back together once its first one is plotted, so that a thread needs
// dozens of them. Taken from the heap and grown afresh for every batch, the
// lists cost several allocations and copies a batch, on every thread at
// once. Tallied in a thread's own tallies, spares take up to half the
// thread's budget, with room for as many kept states a point as nine
// batches in ten of the default Buddhabrot keep: the whole budget, with
// half that room, raised the peak of the StepFact 1 Buddhabrot on 15
// threads by 5 MiB, half of it by 2. Larger images keep a few spares of
// the room every batch reserves: more took several MiB of their bound.
constexpr std::size_t kOwnTallySpareShare = 2;
constexpr std::size_t kOwnTallySpareKeptRoomPerPoint = 32;
constexpr std::size_t kOtherSpareShare = 8;
// Kept states a batch not tallied in a thread's own tallies is sized for.
constexpr double kBatchStates = 1 << 17;
// Orbit states a chunk folded on its own is sized for: its counts, which it
// holds until its commit, then take a few MiB at most.
constexpr double kChunkStates = 1 << 18;
// Each chunk costs a commit: chunks of a few dozen points made an escaping
// render of a large image several times slower.
constexpr double kLeastChunkSpan = 256;
// Bounded orbits plot every one of their states, and every thread holds the
// counts of the chunks it traces on top of those waiting for their commit:
// half the size took 11 MiB less in the 8192 x 8192 Mandelcloud on 15
// threads, as fast.
constexpr double kInsideChunkStates = 1 << 17;
constexpr double kLeastInsideChunkSpan = 128;

// Values of a pass taken at least at a time for a batch (see NextPoints).
constexpr std::size_t kLeastStretch = 256;

// The first place along a pass from `at` on where a block of values ends:
// copies of seen points cut there leave out the same points as one copy.
constexpr std::size_t BlockEndFrom(std::size_t at) {
  return (at + kSeenBlock - 1) / kSeenBlock * kSeenBlock;
}

}  // namespace

ChunkPlan::ChunkPlan(const SamplingGrid& grid, const RenderParams& params,
                     const SamplerOptions& options, bool tallying)
    : grid_(grid), batchPoints_(options.batchPoints), unseen_(UnseenEscapesOf(params)) {
  ListInnerValues();
  SplitPasses(options.chunkSpan, params, tallying);
  const unsigned threads = std::max(1u, options.threads);
  const bool ownTallies = ChosenCounting(params.BitmapSize, options) == HitCounting::kOwnTallies;
  batchBytesPerTracer_ = std::clamp((ownTallies ? kMostBatchBytes : kMostOtherBatchBytes) / threads,
                                    kLeastBatchBytesPerTracer, kMostBatchBytesPerTracer);
  spareBytesPerTracer_ =
      batchBytesPerTracer_ / (ownTallies ? kOwnTallySpareShare : kOtherSpareShare);
  if (ownTallies) spareKeptRoomPerPoint_ = kOwnTallySpareKeptRoomPerPoint;
  const std::size_t bytesPerPoint = ownTallies ? kOwnTallyBatchBytesPerPoint : kBatchBytesPerPoint;
  batchPoints_ = std::min(batchPoints_, batchBytesPerTracer_ / bytesPerPoint);
  if (!ownTallies) {
    // A batch holds the states its orbits kept, up to the lanes' rows a
    // point, and folded on its own its plot takes several times that:
    // smaller batches for longer orbits keep that to a few MiB a thread.
    // Images too large for tallies of each thread's own have no room for
    // many threads' large batches either.
    const double states = std::clamp(static_cast<double>(params.Nmax), 1.0, 2048.0);
    const auto fitting = static_cast<std::size_t>(kBatchStates / states);
    batchPoints_ = std::min(batchPoints_, std::max<std::size_t>(fitting, 64));
  }
}

// The inner loop runs through the same values of ci in every pass of the
// outer one: they are worked out once, as far as they surely go on.
void ChunkPlan::ListInnerValues() {
  constexpr std::size_t kMostListed = std::size_t{1} << 20;
  const CountedLoop& inner = grid_.inner;
  try {
    for (float ci = inner.start; inner.Continues(ci) && innerValues_.size() < kMostListed;
         ci = inner.Next(ci, places::kInnerLoop)) {
      innerValues_.push_back(ci);
    }
    innerListed_ = innerValues_.size() < kMostListed;
  } catch (const RuntimeError&) {
    // The step after the last value listed fails; each pass finds that out
    // again in order.
    innerListed_ = true;
  }
}

void ChunkPlan::SplitPasses(std::size_t span, const RenderParams& params, bool tallying) {
  if (span == 0 && !tallying) {
    const bool inside = params.OrbitMode == kInsideOrbit;
    const double states = std::max(static_cast<double>(params.Nmax), 1.0);
    span = static_cast<std::size_t>(std::max((inside ? kInsideChunkStates : kChunkStates) / states,
                                             inside ? kLeastInsideChunkSpan : kLeastChunkSpan));
  }
  const std::size_t values = innerValues_.size();
  if (span == 0 || !innerListed_ || values <= span) return;
  partSpan_ = span;
  partsPerPass_ = static_cast<std::int64_t>((values + span - 1) / span);
}

std::int64_t ChunkPlan::PointsBefore(std::int64_t chunk, std::int64_t perPass) const {
  const std::int64_t parts = chunk % partsPerPass_;
  return chunk / partsPerPass_ * perPass +
         std::min(parts * static_cast<std::int64_t>(partSpan_), perPass);
}

ChunkPoints ChunkPlan::Start(std::int64_t index, float cr) const {
  ChunkPoints chunk;
  chunk.index = index;
  chunk.cr = cr;
  const std::int64_t part = index % partsPerPass_;
  if (part == 0) {
    chunk.ci = grid_.inner.start;
    chunk.more = grid_.inner.Continues(chunk.ci);
  } else {
    chunk.pass = static_cast<std::size_t>(part) * partSpan_;
    chunk.ci = innerValues_[chunk.pass];
    chunk.more = true;
  }
  if (part + 1 < partsPerPass_) chunk.endPass = static_cast<std::size_t>(part + 1) * partSpan_;
  return chunk;
}

void ChunkPlan::NextPoints(ChunkPoints& chunk, PointBatch& batch) const {
  const std::size_t points = std::max<std::size_t>(1, batchPoints_);
  batch.CReal = chunk.cr;
  batch.CImags.reserve(points);
  const CountedLoop& inner = grid_.inner;
  // The listed values, from locals.
  const bool throughRectangle = grid_.skipsRectangle && InSkipRectangle(chunk.cr, -1.0f);
  // Each listed value but the last is taken while the batch has room: the
  // last one's successor is not listed.
  std::size_t pass = chunk.pass;
  const std::size_t lastPass =
      std::min(chunk.endPass, std::max(innerValues_.size(), std::size_t{1}) - 1);
  if (pass < lastPass && batch.CImags.size() < points) {
    const float* values = innerValues_.data();
    // A stretch of values at a time, cut to the points that are traced, as
    // many as the batch has room for. With many threads a batch has room for
    // few: the stretch is longer than the room, so that most of its values
    // are still told a block at a time.
    while (pass < lastPass && batch.CImags.size() < points) {
      const std::size_t had = batch.CImags.size();
      const std::size_t room = points - had;
      // It ends where a block of values ends, so that every thread count
      // leaves out the same points.
      const std::size_t stretch =
          std::min(BlockEndFrom(pass + std::max(room, kLeastStretch)), lastPass) - pass;
      batch.CImags.resize(points);
      float* const out = batch.CImags.data() + had;
      std::size_t copied = 0;
      std::size_t taken = 0;
      // The runs of values outside the rectangle, where a pass goes through
      // it, each as far as the copy may need it: to the end of the block in
      // which the room would fill if every value were seen.
      while (taken < stretch && copied < room) {
        std::size_t end = stretch;
        if (throughRectangle) {
          while (taken < stretch && InSkipRectangle(chunk.cr, values[pass + taken])) ++taken;
          const std::size_t reach =
              std::min(stretch, BlockEndFrom(pass + taken + room - copied) - pass);
          end = taken;
          while (end < reach && !InSkipRectangle(chunk.cr, values[pass + end])) ++end;
        }
        if (taken == end) break;
        const SeenCopy copy =
            CopySeenPoints(unseen_, chunk.cr, values + pass + taken, end - taken, pass + taken,
                           out + copied, room - copied, batch.unseenSteps, kernels_);
        copied += copy.copied;
        taken += copy.taken;
      }
      batch.CImags.resize(had + copied);
      pass += taken;
    }
    chunk.ci = values[pass];
  }
  chunk.pass = pass;
  if (pass >= chunk.endPass) chunk.more = false;  // the next chunk takes the rest
  // Beyond them, the running sum is stepped as the plain loop steps it.
  while (chunk.more && batch.CImags.size() < points) {
    if (!(grid_.skipsRectangle && InSkipRectangle(chunk.cr, chunk.ci))) {
      batch.CImags.push_back(chunk.ci);
    }
    ++chunk.pass;
    try {
      chunk.ci = inner.Next(chunk.ci, places::kInnerLoop);
      chunk.more = inner.Continues(chunk.ci);
    } catch (const RuntimeError&) {
      chunk.endOfPass = std::current_exception();
      chunk.more = false;
    }
  }
}

}  // namespace nebula
