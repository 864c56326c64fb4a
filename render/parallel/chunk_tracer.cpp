#include "render/parallel/chunk_tracer.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "render/parallel/in_order_commit.h"
#include "render/parallel/large_memory.h"

namespace nebula {

namespace {

std::size_t BatchBytes(const PointBatch& batch) {
  return (batch.kept.capacity() + batch.tails.capacity()) * sizeof(State) +
         batch.outcomes.capacity() * sizeof(PointOutcome);
}

std::size_t BytesOf(const FoldedHits& hits) {
  return hits.counts.capacity() * sizeof(PairCount) + hits.centre.hits.capacity() * sizeof(Hit) +
         hits.centre.repeats.capacity() * sizeof(Repeat);
}

}  // namespace

ChunkTracer::ChunkTracer(const ChunkPlan& plan, const RenderParams& params,
                         const PixelMapping& pixels, ChunkDealer& dealer, InOrderCommit& commit,
                         unsigned thread, const OrbitSettings& settings,
                         const SamplerOptions& options, StageWaits& waits)
    : plan_(plan),
      dealer_(dealer),
      commit_(commit),
      thread_(thread),
      settings_(settings),
      report_{options, waits},
      // Only the tallies take the tails: a chunk folded on its own traces its
      // long orbits whole.
      lanes_(settings_, params.OrbitMode,
             ChosenCounting(params.BitmapSize, options) != HitCounting::kFoldedChunks),
      plotter_(pixels, params.OrbitMode) {
  if (report_.Wanted()) settings_.steps = &report_.steps;
}

void ChunkTracer::StepReport::Flush() {
  if (options.workDone == nullptr || steps == reported) return;
  options.workDone->fetch_add(steps - reported, std::memory_order_relaxed);
  reported = steps;
}

ChunkTracer::StepReport::~StepReport() {
  Flush();
  if (options.stats == nullptr) return;
  std::unique_lock lock = waits.Lock();
  options.stats->orbitSteps += steps;
}

void ChunkTracer::Run(bool wait, const std::function<void()>& between,
                      const std::function<bool()>& idle) {
  for (;;) {
    PointBatch* done = lanes_.Run(OrbitLanes::LaneCount());
    if (done == nullptr) {
      if (AddBatch(wait)) continue;
      if (held_.empty()) {
        if (wait || !idle()) return;
        continue;
      }
      done = lanes_.Run();
      if (done == nullptr) continue;
    }
    const auto back = std::find_if(inLanes_.begin(), inLanes_.end(),
                                   [&](const InLanes& in) { return in.batch == done; });
    const std::list<HeldChunk>::iterator found = back->chunk;
    *back = inLanes_.back();
    inLanes_.pop_back();
    returnedBytes_ += BatchBytes(*done);
    const std::size_t spares = spares_.size();
    plotter_.PlotReturned(*found, *done, settings_, &spares_);
    const std::size_t plotted = spares_.size() - spares;
    auto spare = spares_.rbegin();
    for (std::size_t i = 0; i < plotted; ++i) returnedBytes_ -= BatchBytes(*spare++);
    KeepSpares(plotted);
    if (found->Done() && found->tally == nullptr) plotter_.Finish(*found);
    CountHeldBytes(*found);
    if (found->Done()) {
      commit_.Publish(found->points.index, found->points.cr, found->hits, found->bytes,
                      found->failure);
      held_.erase(found);
    }
    report_.Flush();
    between();
  }
}

// Hands the lanes the next batch of points: of the oldest chunk held that
// has more, or of a new chunk (waiting for one when none is held and
// `mayWait`). False when there is none to be had now.
bool ChunkTracer::AddBatch(bool mayWait) {
  // A batch holds the states its orbits kept until it is plotted, and the
  // lanes may be tracing the last points of many: while these take too
  // much, the lanes finish some first.
  std::size_t kept = returnedBytes_;
  for (const InLanes& in : inLanes_) kept += BatchBytes(*in.batch);
  if (kept > plan_.BatchBytesPerTracer()) return false;
  auto chunk = std::find_if(held_.begin(), held_.end(),
                            [](const HeldChunk& h) { return h.points.more && !h.failure; });
  if (chunk == held_.end()) {
    std::optional<DealtChunk> dealt = dealer_.Deal(thread_, mayWait && held_.empty());
    if (!dealt) return false;
    chunk = held_.emplace(held_.end());
    chunk->points = dealt->points;
    chunk->tally = dealt->tally;
    if (chunk->tally != nullptr) MapOwnTally(*chunk->tally);
    if (!chunk->points.more) {
      // A pass without points still makes a chunk: its empty batch is done at once.
      NewBatch(*chunk).CReal = chunk->points.cr;
      ToLanes(chunk->batches.back(), chunk);
      return true;
    }
  }
  PointBatch& batch = NewBatch(*chunk);
  plan_.NextPoints(chunk->points, batch);
  ToLanes(batch, chunk);
  return true;
}

// A tally of this thread's own, the first time it comes: its first touch
// would otherwise be a read, as every add reads its count first.
void ChunkTracer::MapOwnTally(PairTally& tally) {
  std::uint8_t* const counts = tally.OwnCounts();
  if (counts == nullptr) return;
  if (std::find(mappedTallies_.begin(), mappedTallies_.end(), &tally) != mappedTallies_.end()) {
    return;
  }
  mappedTallies_.push_back(&tally);
  MapForWrites(counts, tally.Size());
}

void ChunkTracer::ToLanes(PointBatch& batch, std::list<HeldChunk>::iterator chunk) {
  lanes_.Add(batch);
  inLanes_.push_back(InLanes{&batch, chunk});
}

// An empty batch at the end of the chunk's, a spare one when there is one,
// with its share of the chunk's order when tallied.
PointBatch& ChunkTracer::NewBatch(HeldChunk& chunk) {
  if (spares_.empty()) {
    chunk.batches.emplace_back();
  } else {
    chunk.batches.splice(chunk.batches.end(), spares_, std::prev(spares_.end()));
    sparesBytes_ -= BatchBytes(chunk.batches.back());
    chunk.batches.back().Reuse();
  }
  PointBatch& batch = chunk.batches.back();
  if (chunk.tally != nullptr) chunk.shares.emplace_back().batch = &batch;
  return batch;
}

// Keeps the newest spares that fit in the plan's room for them, each with
// the room for kept states that most batches fill (ChunkPlan). The room
// that the states of rare long orbits took is given back rather than held
// beside the batch budget, where fresh pages would be faulted in for the
// other batches.
void ChunkTracer::KeepSpares(std::size_t added) {
  added = std::min(added, spares_.size());
  for (auto spare = spares_.rbegin(); added > 0; ++spare, --added) {
    const std::size_t room = plan_.SpareKeptRoomPerPoint() * spare->CImags.size();
    if (spare->kept.capacity() > room) {
      std::vector<State>().swap(spare->kept);
      spare->kept.reserve(room);
    }
    std::vector<State>().swap(spare->tails);
    sparesBytes_ += BatchBytes(*spare);
  }
  while (sparesBytes_ > plan_.SpareBytesPerTracer()) {
    sparesBytes_ -= BatchBytes(spares_.front());
    spares_.pop_front();
  }
}

// Counts what the chunk holds now among the chunks' held bytes. Batches that
// are done wait for the chunk's first one to be plotted, with the states
// they kept: they count too.
void ChunkTracer::CountHeldBytes(HeldChunk& chunk) {
  if (!dealer_.DealsByHeldBytes()) return;
  std::size_t bytes = BytesOf(chunk.hits);
  for (const PointBatch& batch : chunk.batches) bytes += BatchBytes(batch);
  dealer_.HeldBytes() += bytes - chunk.bytes;  // wraps around correctly when it shrank
  chunk.bytes = bytes;
}

}  // namespace nebula
