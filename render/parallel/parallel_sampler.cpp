#include "render/parallel/parallel_sampler.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <functional>
#include <limits>
#include <list>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "bitmap/bitmap_file.h"
#include "bitmap/bmp_layout.h"
#include "console/break_flag.h"
#include "render/parallel/sliced_commit.h"
#include "render/hits/record_orbits.h"
#include "render/hits/tally_orbits.h"
#include "render/hits/hit_folder.h"
#include "render/hits/hit_record.h"
#include "render/parallel/large_memory.h"
#include "render/hits/pair_tally.h"
#include "render/orbit/orbit_lanes.h"
#include "render/parallel/worker_thread.h"
#include "render/render_places.h"

namespace nebula {

namespace {

// Chunks a worker may run ahead of the commit: a chunk folded on its own
// holds all its counts until then, a tallied one only its centre pair's hits.
constexpr unsigned kChunksAheadPerWorker = 8;
constexpr unsigned kTalliedChunksAheadPerWorker = 256;
// Tallies per tracing thread: one for the stretch being committed, one for
// the next.
constexpr std::size_t kTalliesPerTracer = 2;
constexpr std::chrono::milliseconds kBreakPoll{5};
// Workers that, once all chunks are handed out, help to commit the rest.
constexpr unsigned kMostLenders = 16;

// The memory that the batches a tracing thread holds may take before it adds
// no further one to its lanes; for images too large for tallies of each
// thread's own, a share of one budget for all.
constexpr std::size_t kMostBatchBytes = std::size_t{32} << 20;
constexpr std::size_t kLeastBatchBytesPerTracer = std::size_t{1} << 20;
constexpr std::size_t kMostBatchBytesPerTracer = std::size_t{8} << 20;
// Kept states a batch folded on its own is sized for.
constexpr double kBatchStates = 1 << 17;
// Orbit states a chunk folded on its own is sized for: its counts, which it
// holds until its commit, then take a few MiB at most.
constexpr double kChunkStates = 1 << 18;
// Each chunk costs a commit: chunks of a few dozen points made an escaping
// render of a large image several times slower.
constexpr double kLeastChunkSpan = 256;
// Chunks of one pass that a worker may run ahead of the commit, when a pass
// takes several.
constexpr std::int64_t kMostPartsAhead = 32;

struct Slot {
  std::int64_t chunk = -1;  // the chunk whose result this is; -1 while free or in work
  float cr = 0;
  FoldedHits hits;
  std::size_t bytes = 0;       // as counted in heldBytes_
  std::exception_ptr failure;  // raised after `hits`
};

// A tracing thread's tallies, each for the chunks it traces of one stretch;
// or, when the tallies are shared, those of all of them.
struct Tracer {
  std::array<std::unique_ptr<PairTally>, kTalliesPerTracer> tallies;
  std::array<std::int64_t, kTalliesPerTracer> stretchOf{};  // -1 when free

  Tracer() { stretchOf.fill(-1); }
};

class Sampler {
 public:
  Sampler(const SamplingGrid& grid, const RenderParams& params, BitmapFile& file,
          const SamplerOptions& options)
      : grid_(grid),
        params_(params),
        file_(file),
        options_(options),
        threads_(std::max(1u, options.threads)),
        counting_(ChosenCounting(params.BitmapSize, options)),
        tallying_(counting_ != HitCounting::kFoldedChunks),
        tracers_(counting_ == HitCounting::kSharedTallies ? 1 : threads_) {
    settings_ = OrbitSettings{params.Nmax, &stop_};
    pixels_ = PixelMapping{params.BitmapSize, params.ZoomFactor};
    ListInnerValues();
    SplitPasses();
    const std::int64_t partsAhead = std::min(partsPerPass_, kMostPartsAhead);
    slots_.resize(std::size_t{threads_} *
                  (tallying_ ? kTalliedChunksAheadPerWorker : kChunksAheadPerWorker) *
                  static_cast<std::size_t>(partsAhead));
    batchPoints_ = options.batchPoints;
    if (counting_ != HitCounting::kOwnTallies) {
      // A batch holds the states its orbits kept, up to the lanes' rows a
      // point, and folded on its own its plot takes several times that:
      // smaller batches for longer orbits keep that to a few MiB a thread.
      // Images too large for tallies of each thread's own have no room for
      // many threads' large batches either.
      const double states = std::clamp(static_cast<double>(params.Nmax), 1.0, 2048.0);
      const auto fitting = static_cast<std::size_t>(kBatchStates / states);
      batchPoints_ = std::min(batchPoints_, std::max<std::size_t>(fitting, 64));
      batchBytesPerTracer_ = std::clamp(kMostBatchBytes / threads_, kLeastBatchBytesPerTracer,
                                        kMostBatchBytesPerTracer);
    }
    if (tallying_) {
      // One block for all the tallies: few faults, each a huge page.
      const std::size_t bytes = PairTally::BytesFor(params.BitmapSize);
      tallyRoom_ = std::make_unique<ZeroedPages>(tracers_.size() * kTalliesPerTracer * bytes);
      const PairTally::Sharing sharing = counting_ == HitCounting::kSharedTallies
                                             ? PairTally::Sharing::kShared
                                             : PairTally::Sharing::kOwn;
      std::uint8_t* room = tallyRoom_->data();
      for (Tracer& tracer : tracers_) {
        for (std::unique_ptr<PairTally>& tally : tracer.tallies) {
          tally = std::make_unique<PairTally>(params.BitmapSize, room, sharing);
          room += bytes;
        }
      }
    }
    nextCr_ = grid.outer.start;
    if (!grid.outer.Continues(nextCr_)) total_ = 0;
    if (options_.progress) {
      pointsPerPass_ = CountPasses(grid.inner, places::kInnerLoop);
      pointsTotal_ = CountPasses(grid.outer, places::kOuterLoop) * pointsPerPass_;
    }
  }

  ~Sampler() { StopWorkers(); }

  // The calling thread is one of the threads: it commits, and when the
  // chunks are tallied or there is no other thread, it traces as well.
  void Run() {
    const unsigned workers = threads_ - 1;
    for (unsigned i = 0; i < workers; ++i) {
      workers_.emplace_back([this, i] { Work(TracerOf(i)); });
    }
    // The image is only this thread's and its committing helpers': it is
    // made while the workers already trace, since zeroing it takes a while.
    area_ =
        PixelArea(static_cast<std::size_t>(PixelAreaSize(params_.BitmapSize, params_.BitmapSize)));
    lastWrite_ = std::chrono::steady_clock::now();
    if (options_.progress) {
      options_.progress(0, pointsTotal_);
      lastProgress_ = lastWrite_;
    }
    auto committer =
        std::make_unique<SlicedCommitter>(area_, CommitThreads(), std::min(workers, kMostLenders));
    {
      std::lock_guard lock(mutex_);  // workers that are done wait for it
      committer_ = std::move(committer);
    }
    workReady_.notify_all();
    if (workers == 0 || tallying_) {
      TraceOnCallingThread();
    } else {
      while (WaitForChunk(committed_) != nullptr) CommitReadyRun();
    }
    StopWorkers();
    WriteChanges();
    if (endFailure_) std::rethrow_exception(endFailure_);
  }

 private:
  Slot& SlotOf(std::int64_t chunk) {
    return slots_[static_cast<std::size_t>(chunk) % slots_.size()];
  }

  // Commits every chunk ready from the next one on, up to and with the first
  // that failed, whose failure is then raised; writes the file when due.
  void CommitReadyRun() {
    std::int64_t chunk = committed_;
    const std::int64_t end = ReadyRunEnd(chunk);
    run_.clear();
    for (std::int64_t c = chunk; c < end; ++c) run_.push_back(&SlotOf(c).hits);
    committer_->Apply(run_);
    if (const std::exception_ptr failure = SlotOf(end - 1).failure) {
      StopWorkers();
      WriteChanges();
      std::rethrow_exception(failure);
    }
    for (; chunk < end; ++chunk) {
      // Its memory goes back now: a slot that once held the hits of a heavy
      // chunk would otherwise keep that much for the whole render.
      SlotOf(chunk).hits = FoldedHits{};
      Release(SlotOf(chunk), chunk);
    }
    AfterCommit();
  }

  // The inner loop runs through the same values of ci in every pass of the
  // outer one: they are worked out once, as far as they surely go on.
  void ListInnerValues() {
    constexpr std::size_t kMostListed = std::size_t{1} << 20;
    const CountedLoop& inner = grid_.inner;
    try {
      for (float ci = inner.start; inner.Continues(ci) && innerValues_.size() < kMostListed;
           ci = inner.Next(ci, places::kInnerLoop)) {
        innerValues_.push_back(ci);
      }
      innerListed_ = innerValues_.size() < kMostListed;
    } catch (...) {
      // The step after the last value listed fails; each pass finds that out
      // again in order.
      innerListed_ = true;
    }
  }

  // A chunk is one pass of the outer loop, or part of one: folded on its
  // own, a chunk holds all its counts until its commit, and a pass of a fine
  // grid with long orbits would hold tens of MiB per worker. Passes are split
  // only where all their values of ci are listed.
  void SplitPasses() {
    std::size_t span = options_.chunkSpan;
    if (span == 0 && !tallying_) {
      const double states = std::max(static_cast<double>(params_.Nmax), 1.0);
      span = static_cast<std::size_t>(std::max(kChunkStates / states, kLeastChunkSpan));
    }
    const std::size_t values = innerValues_.size();
    if (span == 0 || !innerListed_ || values <= span) return;
    partSpan_ = span;
    partsPerPass_ = static_cast<std::int64_t>((values + span - 1) / span);
  }

  // The tallies that the thread numbered `thread` adds to.
  Tracer& TracerOf(unsigned thread) {
    return tracers_[std::min<std::size_t>(thread, tracers_.size() - 1)];
  }

  // The stretch that the next chunk handed out belongs to: a new one once the
  // last has been open for the stretch's span, or holds half the window (so
  // that the next may fill while it is committed).
  std::int64_t StretchOfNext(std::chrono::steady_clock::time_point now) const {
    const auto stretches = static_cast<std::int64_t>(stretchStarts_.size());
    if (stretches == 0) return 0;
    const std::int64_t chunks = next_ - stretchStarts_.back();
    const bool full = chunks >= static_cast<std::int64_t>(slots_.size() / 2);
    if (chunks > 0 && (full || now - stretchOpened_ >= options_.stretchSpan)) return stretches;
    return stretches - 1;
  }

  // The tracer's tally for `stretch`: one it already has for it, or a free
  // one; none while both hold stretches not yet committed.
  static int TallyFor(const Tracer& tracer, std::int64_t stretch) {
    for (std::size_t i = 0; i < kTalliesPerTracer; ++i) {
      if (tracer.stretchOf[i] == stretch) return static_cast<int>(i);
    }
    for (std::size_t i = 0; i < kTalliesPerTracer; ++i) {
      if (tracer.stretchOf[i] < 0) return static_cast<int>(i);
    }
    return -1;
  }

  // The end of the stretch being committed once all of its chunks are ready,
  // or the first of them that failed (the first to fail in sampling order,
  // since all before it are ready); -1 while neither is known. Needs the lock.
  std::int64_t StretchReadyEnd(bool& failed) {
    failed = false;
    const auto stretch = static_cast<std::size_t>(committedStretches_);
    if (stretch >= stretchStarts_.size()) return -1;
    std::int64_t end = -1;
    if (stretch + 1 < stretchStarts_.size()) {
      end = stretchStarts_[stretch + 1];
    } else if (total_ >= 0 && next_ >= total_) {
      end = total_;
    }
    readyTo_ = std::max(readyTo_, committed_);
    while ((end < 0 || readyTo_ < end) && SlotOf(readyTo_).chunk == readyTo_) {
      if (SlotOf(readyTo_).failure) {
        failed = true;
        return readyTo_;
      }
      ++readyTo_;
    }
    return end >= 0 && readyTo_ >= end ? end : -1;
  }

  // Waits until the next stretch may be committed; false after the last.
  // A break request stops everything with the file up to date.
  bool WaitForStretch() {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (BreakRequested.load()) {
        lock.unlock();
        StopOnBreak();
        lock.lock();
      }
      if (total_ >= 0 && committed_ >= total_) return false;
      bool failed = false;
      if (StretchReadyEnd(failed) >= 0) return true;
      resultReady_.wait_for(lock, kBreakPoll);
      if (options_.progress) {
        lock.unlock();
        ReportProgress(std::chrono::steady_clock::now());
        lock.lock();
      }
    }
  }

  // Commits the stretch that is ready: its chunks' centre pair hits in order
  // and every tally of it. Or, when one of its chunks failed, replays the
  // chunks up to that one exactly, since the tallies hold hits of later
  // chunks too, and raises its failure with the file up to date.
  void CommitStretch() {
    bool failed = false;
    std::unique_lock lock(mutex_);
    const std::int64_t end = StretchReadyEnd(failed);
    if (failed) {
      lock.unlock();
      StopWorkers();
      for (std::int64_t chunk = committed_;; ++chunk) {
        FoldedHits hits;
        std::exception_ptr failure = Replay(chunk, SlotOf(chunk).cr, hits);
        ApplyFoldedHits(hits, area_);
        if (chunk == end) {
          WriteChanges();
          std::rethrow_exception(failure ? failure : SlotOf(chunk).failure);
        }
      }
    }
    tallies_.clear();
    for (Tracer& tracer : tracers_) {
      for (std::size_t i = 0; i < kTalliesPerTracer; ++i) {
        if (tracer.stretchOf[i] == committedStretches_) tallies_.push_back(tracer.tallies[i].get());
      }
    }
    lock.unlock();
    run_.clear();
    for (std::int64_t c = committed_; c < end; ++c) run_.push_back(&SlotOf(c).hits);
    committer_->Apply(run_, tallies_);
    for (std::int64_t c = committed_; c < end; ++c) SlotOf(c).hits = FoldedHits{};
    lock.lock();
    for (Tracer& tracer : tracers_) {
      for (std::int64_t& stretch : tracer.stretchOf) {
        if (stretch == committedStretches_) stretch = -1;
      }
    }
    for (std::int64_t c = committed_; c < end; ++c) FreeSlot(SlotOf(c));
    committed_ = end;
    ++committedStretches_;
    lock.unlock();
    // Tallies and room for chunks were freed: any waiting worker may go on.
    workReady_.notify_all();
    AfterCommit();
  }

  // Writes the file when it is due and tells the progress.
  void AfterCommit() {
    const auto now = std::chrono::steady_clock::now();
    if (now - lastWrite_ >= options_.writeInterval) {
      WriteChanges();
      lastWrite_ = now;
    }
    ReportProgress(now);
  }

  // Commits every stretch that is ready now, without waiting; a break asked
  // for in the meantime (by the progress callback, say) stops it first.
  void CommitReadyStretches() {
    for (;;) {
      StopOnBreak();
      {
        std::lock_guard lock(mutex_);
        bool failed = false;
        if (StretchReadyEnd(failed) < 0) return;
      }
      CommitStretch();
    }
  }

  // Traces a chunk once more, folding its hits on its own as the sampling
  // order makes them: the hits up to its failure, which is returned.
  std::exception_ptr Replay(std::int64_t index, float cr, FoldedHits& hits) {
    OrbitSettings settings = settings_;
    settings.stop = nullptr;
    settings.steps = nullptr;
    OrbitLanes lanes(settings, params_.OrbitMode);
    Plotter plotter = MakePlotter();
    HeldChunk chunk;
    StartChunk(chunk, index, cr);
    while (chunk.more && !chunk.failure) {
      NextPoints(chunk, chunk.batches.emplace_back());
      lanes.Add(chunk.batches.back());
      while (lanes.Run() != nullptr) {
      }
      PlotDoneBatches(chunk, settings, plotter);
    }
    std::swap(hits, chunk.hits);
    return chunk.failure;
  }

  // The calling thread traces chunks too, when there is no worker or the
  // chunks are tallied, and commits whatever is ready between its batches.
  // While it may take no chunk it waits for the next stretch and commits it;
  // once all are handed out it only commits. A break is seen by the lanes'
  // stop check, and between batches; the progress goes on being shown in a
  // long chunk.
  void TraceOnCallingThread() {
    StepReport report{*this};
    OrbitSettings settings = settings_;
    settings.stop = &BreakRequested;
    // In the middle of a long batch too, the stretches that are ready are
    // committed (or else the workers would wait for them) and the progress
    // goes on being shown.
    // What that commit raises (a failure, a break) ends the trace first.
    const std::function<void()> poll = [this] {
      if (tallying_) {
        try {
          CommitReadyStretches();
        } catch (...) {
          raisedInTrace_ = std::current_exception();
          throw TraceStopped{};
        }
      }
      ReportProgress(std::chrono::steady_clock::now());
    };
    if (options_.progress || tallying_) settings.poll = &poll;
    if (report.Wanted()) settings.steps = &report.steps;
    try {
      TraceChunks(TracerOf(threads_ - 1), settings, tallying_, [this, &report] {
        report.Flush();
        StopOnBreak();
        if (tallying_) return CommitReadyStretches();
        std::unique_lock lock(mutex_);
        const bool ready = SlotOf(committed_).chunk == committed_;
        lock.unlock();
        if (ready) CommitReadyRun();
      });
    } catch (const TraceStopped&) {
      if (raisedInTrace_) std::rethrow_exception(raisedInTrace_);
      StopOnBreak();
    }
    if (tallying_) {
      while (WaitForStretch()) CommitStretch();
    }
  }

  bool AllHandedOut() {
    std::lock_guard lock(mutex_);
    return stop_.load() || (total_ >= 0 && next_ >= total_);
  }

  // Raises the break with the file up to date when one is asked for.
  void StopOnBreak() {
    if (!BreakRequested.exchange(false)) return;
    StopWorkers();
    WriteChanges();
    throw BreakRequest{};
  }

  // The end of the run of ready chunks from `chunk` (which is ready): it
  // stops after a chunk that failed, since nothing after it is applied.
  std::int64_t ReadyRunEnd(std::int64_t chunk) {
    std::lock_guard lock(mutex_);
    std::int64_t end = chunk;
    while (SlotOf(end).chunk == end) {
      if (SlotOf(end++).failure) break;
      if (end - chunk == static_cast<std::int64_t>(slots_.size())) break;
    }
    return end;
  }

  // Threads that apply the chunks' counts, the calling thread included: one
  // per 256 KiB of pixels, and no more than a few.
  unsigned CommitThreads() const {
    const std::size_t bands = area_.bytes.size() >> 18;
    const unsigned most = std::min(threads_, 4u);
    return static_cast<unsigned>(std::clamp<std::size_t>(bands, 1, most));
  }

  // The committed chunks' result slot, or nullptr after the last chunk. A
  // break request stops everything with the file up to date.
  Slot* WaitForChunk(std::int64_t chunk) {
    std::unique_lock lock(mutex_);
    Slot& slot = SlotOf(chunk);
    for (;;) {
      // Checked before every chunk too, so a break is seen even when the
      // workers are always ahead.
      if (BreakRequested.load()) {
        lock.unlock();
        StopOnBreak();
        lock.lock();
      }
      if (slot.chunk == chunk) return &slot;
      if (total_ >= 0 && chunk >= total_) return nullptr;
      resultReady_.wait_for(lock, kBreakPoll);
      if (options_.progress) {  // a long chunk still shows the time going on
        lock.unlock();
        ReportProgress(std::chrono::steady_clock::now());
        lock.lock();
      }
    }
  }

  // Tells the progress callback how far the committed chunks reach, when it
  // is due. Only the calling thread commits, so committed_ needs no lock.
  void ReportProgress(std::chrono::steady_clock::time_point now) {
    if (!options_.progress || now - lastProgress_ < options_.progressInterval) return;
    lastProgress_ = now;
    const std::int64_t parts = committed_ % partsPerPass_;
    const std::int64_t done =
        committed_ / partsPerPass_ * pointsPerPass_ +
        std::min(parts * static_cast<std::int64_t>(partSpan_), pointsPerPass_);
    options_.progress(std::min(done, pointsTotal_), pointsTotal_);
  }

  // A committed chunk's slot is free again, its memory no longer held. Needs
  // the lock.
  void FreeSlot(Slot& slot) {
    slot.chunk = -1;
    heldBytes_ -= slot.bytes;
    slot.bytes = 0;
  }

  void Release(Slot& slot, std::int64_t chunk) {
    bool idle = false;
    {
      std::lock_guard lock(mutex_);
      FreeSlot(slot);
      committed_ = chunk + 1;
      idle = idleWorkers_ > 0;
    }
    // One more chunk may be taken now: waking every idle worker for it would
    // cost more than the commit.
    if (idle) workReady_.notify_one();
  }

  // Hands out the next chunk: its index, its value of cr and, when tallying,
  // the tracer's tally for its stretch. Waits for one when `wait`; otherwise
  // gives up at once when none may be taken now.
  bool TakeChunk(Tracer& tracer, std::int64_t& chunk, float& cr, PairTally*& tally, bool wait) {
    std::unique_lock lock(mutex_);
    const auto ended = [&] { return stop_.load() || (total_ >= 0 && next_ >= total_); };
    // When tallied: the chunk's stretch and tally, as found open at `now`.
    // The chunk must go to that very stretch: a moment later the stretch may
    // have closed, and the next have no free tally.
    auto now = std::chrono::steady_clock::now();
    std::int64_t stretch = 0;
    int freeTally = 0;
    const auto open = [&] {
      if (next_ >= committed_ + static_cast<std::int64_t>(slots_.size())) return false;
      // Folded on their own, chunks hold their counts until their commit
      // (with large images and fine grids, megabytes each, and their batches'
      // kept states until plotted), after which the committing thread wakes
      // a waiting worker. Tallied ones hold little once done, and a stretch
      // must close to be committed.
      if (!tallying_ && heldBytes_.load() > options_.mostHeldBytes && next_ > committed_) {
        return false;
      }
      if (!tallying_) return true;
      now = std::chrono::steady_clock::now();
      stretch = StretchOfNext(now);
      freeTally = TallyFor(tracer, stretch);
      return freeTally >= 0;
    };
    if (wait) {
      ++idleWorkers_;
      workReady_.wait(lock, [&] { return ended() || open(); });
      --idleWorkers_;
    }
    if (ended() || !open()) return false;
    tally = nullptr;
    if (tallying_) {
      if (stretch == static_cast<std::int64_t>(stretchStarts_.size())) {
        stretchStarts_.push_back(next_);
        stretchOpened_ = now;
      }
      const auto i = static_cast<std::size_t>(freeTally);
      tracer.stretchOf[i] = stretch;
      tally = tracer.tallies[i].get();
    }
    chunk = next_++;
    cr = nextCr_;
    if (chunk % partsPerPass_ + 1 < partsPerPass_) return true;  // the pass goes on
    // The outer loop's running sum, as the plain loop steps it.
    try {
      nextCr_ = grid_.outer.Next(cr, places::kOuterLoop);
      if (!grid_.outer.Continues(nextCr_)) total_ = next_;
    } catch (...) {
      total_ = next_;
      endFailure_ = std::current_exception();
    }
    return true;
  }

  // A chunk a worker is tracing: one pass of the outer loop or part of one,
  // its points handed to the lanes a batch at a time and plotted in order.
  struct HeldChunk {
    std::int64_t chunk = 0;
    float cr = 0;
    float ci = 0;          // the inner loop's next value
    std::size_t pass = 0;  // the inner loop's pass that takes it
    // The next chunk's first pass, when the pass goes on in it.
    std::size_t endPass = std::numeric_limits<std::size_t>::max();
    bool more = false;             // whether the inner loop goes on
    std::exception_ptr endOfPass;  // the inner loop failed after the last point
    std::list<PointBatch> batches;  // in the lanes or waiting to be plotted, in order
    PairTally* tally = nullptr;    // when tallied: the hits away from the centre pair
    std::size_t bytes = 0;         // that it held when last counted in heldBytes_
    FoldedHits hits;             // of the batches plotted so far (when tallied, the centre pair's)
    std::exception_ptr failure;  // raised at the end of `hits`

    bool Done() const { return batches.empty() && (failure || !more); }
  };

  // Sets `chunk` up to trace chunk `index`, of the pass at cr: from its first
  // value of ci, up to the next chunk's or to the pass's end.
  void StartChunk(HeldChunk& chunk, std::int64_t index, float cr) const {
    chunk.chunk = index;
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
  }

  // The orbit steps of one tracing thread: added to the work done as they
  // are made, and to the statistics however its tracing ends.
  struct StepReport {
    Sampler& sampler;
    std::uint64_t steps = 0;
    std::uint64_t reported = 0;  // of them, added to the work done

    bool Wanted() const {
      return sampler.options_.stats != nullptr || sampler.options_.workDone != nullptr;
    }
    void Flush() {
      if (sampler.options_.workDone == nullptr || steps == reported) return;
      sampler.options_.workDone->fetch_add(steps - reported, std::memory_order_relaxed);
      reported = steps;
    }
    ~StepReport() {
      Flush();
      if (sampler.options_.stats == nullptr) return;
      std::lock_guard lock(sampler.mutex_);
      sampler.options_.stats->orbitSteps += steps;
    }
  };

  void Work(Tracer& tracer) {
    StepReport report{*this};
    OrbitSettings settings = settings_;
    if (report.Wanted()) settings.steps = &report.steps;
    try {
      TraceChunks(tracer, settings, false, [&report] { report.Flush(); });
    } catch (const TraceStopped&) {
      return;
    }
    // Nothing is left to trace: the last commits, the largest, get a hand.
    LendToCommitter();
  }

  void LendToCommitter() {
    std::unique_lock lock(mutex_);
    workReady_.wait(lock, [&] { return committer_ != nullptr || stop_.load(); });
    if (stop_.load()) return;
    SlicedCommitter& committer = *committer_;
    lock.unlock();
    committer.Lend();
  }

  // Traces chunks until none is left, calling `between` after every batch
  // plotted. The next points join the lanes while the last ones of a batch
  // are still being traced, so that they never run dry. The committing
  // thread (`committing`) never waits for a chunk: only its own commits can
  // free one.
  template <typename Between>
  void TraceChunks(Tracer& tracer, const OrbitSettings& settings, bool committing,
                   Between between) {
    OrbitLanes lanes(settings, params_.OrbitMode);
    Plotter plotter = MakePlotter();
    std::list<HeldChunk> held;
    for (;;) {
      PointBatch* done = lanes.Run(OrbitLanes::LaneCount());
      if (done == nullptr) {
        if (AddBatch(tracer, held, lanes, !committing)) continue;
        if (held.empty()) {
          if (!committing || AllHandedOut()) return;
          if (WaitForStretch()) CommitStretch();
          continue;
        }
        done = lanes.Run();
        if (done == nullptr) continue;
      }
      const auto found = std::find_if(held.begin(), held.end(), [&](const HeldChunk& h) {
        return std::any_of(h.batches.begin(), h.batches.end(),
                           [&](const PointBatch& b) { return &b == done; });
      });
      PlotDoneBatches(*found, settings, plotter);
      if (found->Done()) {
        if (found->tally == nullptr) {
          plotter.folder.Finish(found->hits);
          CountHeldBytes(*found);
        }
        Publish(*found);
        held.erase(found);
      }
      between();
    }
  }

  // Hands the lanes the next batch of points: of the oldest chunk held that
  // has more, or of a new chunk (waiting for one when none is held and
  // `mayWait`). False when there is none to be had now.
  bool AddBatch(Tracer& tracer, std::list<HeldChunk>& held, OrbitLanes& lanes, bool mayWait) {
    // A batch holds the states its orbits kept until it is plotted, and the
    // lanes may be tracing the last points of many: while these take too
    // much, the lanes finish some first.
    std::size_t kept = 0;
    for (const HeldChunk& h : held) {
      for (const PointBatch& batch : h.batches) kept += BatchBytes(batch);
    }
    if (kept > batchBytesPerTracer_) return false;
    auto chunk = std::find_if(held.begin(), held.end(),
                              [](const HeldChunk& h) { return h.more && !h.failure; });
    if (chunk == held.end()) {
      std::int64_t index = 0;
      float cr = 0;
      PairTally* tally = nullptr;
      if (!TakeChunk(tracer, index, cr, tally, mayWait && held.empty())) return false;
      chunk = held.emplace(held.end());
      StartChunk(*chunk, index, cr);
      chunk->tally = tally;
      if (!chunk->more) {
        // A pass without points still makes a chunk: its empty batch is done at once.
        chunk->batches.emplace_back().CReal = cr;
        lanes.Add(chunk->batches.back());
        return true;
      }
    }
    PointBatch& batch = chunk->batches.emplace_back();
    NextPoints(*chunk, batch);
    lanes.Add(batch);
    return true;
  }

  // The next points of a pass of the outer loop: ci values in order, without
  // the skipped rectangle. A failing step of ci comes after all of them.
  void NextPoints(HeldChunk& chunk, PointBatch& batch) {
    const std::size_t points = std::max<std::size_t>(1, batchPoints_);
    batch.CReal = chunk.cr;
    batch.CImags.reserve(points);
    const CountedLoop& inner = grid_.inner;
    // The listed values, from locals.
    const bool throughRectangle = grid_.skipsRectangle && InSkipRectangle(chunk.cr, -1.0f);
    std::size_t pass = chunk.pass;
    float ci = chunk.ci;
    while (batch.CImags.size() < points && pass < chunk.endPass && pass + 1 < innerValues_.size()) {
      if (!(throughRectangle && InSkipRectangle(chunk.cr, ci))) batch.CImags.push_back(ci);
      ci = innerValues_[++pass];
    }
    chunk.pass = pass;
    chunk.ci = ci;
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
      } catch (...) {
        chunk.endOfPass = std::current_exception();
        chunk.more = false;
      }
    }
  }

  // A worker's folder, and the room its plot traces take a batch at a time.
  struct Plotter {
    HitFolder folder;
    HitRecord plotted;
    TallyTarget target;
  };

  Plotter MakePlotter() const {
    return Plotter{HitFolder(params_.BitmapSize, params_.OrbitMode == kInsideOrbit
                                                     ? HitFolder::Merging::kOnePerPair
                                                     : HitFolder::Merging::kBlockOrder),
                   {},
                   {}};
  }

  // Plots the chunk's batches that the lanes have returned, in order, up to
  // its first failure, and folds their hits into the chunk's; the points
  // after it are not needed. A batch that is done but not yet returned stays:
  // the lanes still hold it.
  void PlotDoneBatches(HeldChunk& chunk, const OrbitSettings& settings, Plotter& plotter) {
    while (!chunk.batches.empty() && chunk.batches.front().returned) {
      if (!chunk.failure && chunk.tally != nullptr) {
        // A failure is replayed by the committing thread, from the chunk's start.
        try {
          plotter.target.tally = chunk.tally;
          plotter.target.folder = &plotter.folder;
          plotter.target.folded = &chunk.hits;
          TallySamplePoints(chunk.batches.front(), settings, pixels_, params_.OrbitMode,
                            plotter.target);
        } catch (const TraceStopped&) {
          throw;  // the render is being abandoned, not failing here
        } catch (...) {
          chunk.failure = std::current_exception();
        }
      } else if (!chunk.failure) {
        try {
          PlotSamplePoints(chunk.batches.front(), settings, pixels_, params_.OrbitMode,
                           plotter.plotted);
        } catch (const TraceStopped&) {
          throw;
        } catch (...) {
          chunk.failure = std::current_exception();
        }
        // The hits made before a failure stay.
        plotter.folder.Fold(plotter.plotted, chunk.hits);
        plotter.plotted.Clear();
        constexpr std::size_t kKeptCapacity = std::size_t{1} << 16;
        if (plotter.plotted.hits.capacity() > kKeptCapacity) plotter.plotted = HitRecord{};
      }
      chunk.batches.pop_front();
    }
    if (chunk.Done() && !chunk.failure) chunk.failure = chunk.endOfPass;
    CountHeldBytes(chunk);
  }

  // Counts what the chunk holds now in heldBytes_. Batches that are done
  // wait for the chunk's first one to be plotted, with the states they kept:
  // they count too.
  void CountHeldBytes(HeldChunk& chunk) {
    std::size_t bytes = BytesOf(chunk.hits);
    for (const PointBatch& batch : chunk.batches) bytes += BatchBytes(batch);
    heldBytes_ += bytes - chunk.bytes;  // wraps around correctly when it shrank
    chunk.bytes = bytes;
  }

  // Puts a finished chunk's folded hits into its slot for the committing thread.
  void Publish(HeldChunk& chunk) {
    {
      std::lock_guard lock(mutex_);
      Slot& slot = SlotOf(chunk.chunk);
      slot.cr = chunk.cr;
      std::swap(slot.hits, chunk.hits);
      slot.bytes = chunk.bytes;
      slot.failure = chunk.failure;
      slot.chunk = chunk.chunk;
    }
    resultReady_.notify_all();
  }

  static std::size_t BatchBytes(const PointBatch& batch) {
    return batch.kept.capacity() * sizeof(State) + batch.outcomes.capacity() * sizeof(PointOutcome);
  }

  static std::size_t BytesOf(const FoldedHits& hits) {
    return hits.counts.capacity() * sizeof(PairCount) + hits.centre.hits.capacity() * sizeof(Hit) +
           hits.centre.repeats.capacity() * sizeof(Repeat);
  }

  // The workers, and the threads helping to commit, leave.
  void StopWorkers() {
    {
      std::lock_guard lock(mutex_);  // so that no worker misses the wake-up
      stop_.store(true);
    }
    workReady_.notify_all();
    if (committer_) committer_->Release();
    for (WorkerThread& worker : workers_) worker.Join();
    workers_.clear();
  }

  // Writes the changed blocks of the pixel area to the file, those that the
  // committing bands changed included.
  void WriteChanges() {
    if (committer_) committer_->CollectDirtyBlocks();
    if (tallying_) CopyToMirrors(params_.BitmapSize, area_);
    const std::size_t blocks = area_.dirtyBlocks.size();
    const std::size_t blockSize = std::size_t{1} << PixelArea::kBlockShift;
    for (std::size_t block = 0; block < blocks;) {
      if (!area_.dirtyBlocks[block]) {
        ++block;
        continue;
      }
      std::size_t end = block;
      while (end < blocks && area_.dirtyBlocks[end]) area_.dirtyBlocks[end++] = 0;
      const std::size_t from = block * blockSize;
      const std::size_t to = std::min(end * blockSize, area_.bytes.size());
      if (from < to) {
        file_.WritePixelArea(static_cast<std::int64_t>(from),
                             std::span<const std::uint8_t>(area_.bytes.data() + from, to - from));
      }
      block = end;
    }
  }

  const SamplingGrid& grid_;
  const RenderParams& params_;
  BitmapFile& file_;
  const SamplerOptions options_;
  const unsigned threads_;  // options_.threads, at least 1
  OrbitSettings settings_;
  PixelMapping pixels_;
  PixelArea area_{0};
  std::unique_ptr<SlicedCommitter> committer_;  // applies committed chunks to area_
  std::vector<const FoldedHits*> run_;        // the run being committed
  std::vector<PairTally*> tallies_;           // with the tallies of its stretch
  std::chrono::steady_clock::time_point lastWrite_;

  std::mutex mutex_;
  std::condition_variable workReady_;
  std::condition_variable resultReady_;
  std::vector<float> innerValues_;  // of ci, in order, each of which the loop takes
  bool innerListed_ = false;        // whether they are all of them
  std::size_t partSpan_ = 0;        // passes of the inner loop a chunk takes, when it splits them
  std::int64_t partsPerPass_ = 1;   // chunks a pass of the outer loop takes
  std::size_t batchPoints_ = 0;     // sample points a batch takes at most
  std::size_t batchBytesPerTracer_ = kMostBatchBytesPerTracer;
  HitCounting counting_;
  bool tallying_;                // in tallies, own or shared
  std::vector<Tracer> tracers_;  // a tracing thread's each, or one for all
  std::unique_ptr<ZeroedPages> tallyRoom_;
  std::vector<Slot> slots_;
  std::vector<std::int64_t> stretchStarts_;  // the first chunk of every stretch
  std::chrono::steady_clock::time_point stretchOpened_;
  std::int64_t committedStretches_ = 0;
  std::int64_t readyTo_ = 0;  // the chunks before it are ready
  std::int64_t next_ = 0;     // the next chunk to hand out
  // Chunks applied to the image. Only the calling thread commits, so it
  // reads this without the lock.
  std::int64_t committed_ = 0;
  std::atomic<std::size_t> heldBytes_{0};  // by chunks not yet committed
  int idleWorkers_ = 0;                    // workers waiting for a chunk
  std::int64_t total_ = -1;                // the number of chunks, once known
  float nextCr_ = 0;
  std::int64_t pointsPerPass_ = 0;
  std::int64_t pointsTotal_ = 0;
  std::chrono::steady_clock::time_point lastProgress_;
  std::exception_ptr endFailure_;     // raised by the outer loop after the last chunk
  std::exception_ptr raisedInTrace_;  // by a commit in the calling thread's trace
  std::atomic<bool> stop_{false};
  std::vector<WorkerThread> workers_;
};

}  // namespace

HitCounting ChosenCounting(std::int16_t BitmapSize, const SamplerOptions& options) {
  if (options.counting != HitCounting::kBySize) return options.counting;
  const std::size_t bytes = PairTally::BytesFor(BitmapSize);
  if (bytes == 0) return HitCounting::kFoldedChunks;
  const std::size_t threads = std::max(1u, options.threads);
  if (threads * kTalliesPerTracer <= options.tallyBudget / bytes) return HitCounting::kOwnTallies;
  if (kTalliesPerTracer <= options.sharedTallyBudget / bytes) return HitCounting::kSharedTallies;
  return HitCounting::kFoldedChunks;
}

void SampleInParallel(const SamplingGrid& grid, const RenderParams& params, BitmapFile& file,
                      const SamplerOptions& options) {
  KeepLargeBlocksForReuse();
  Sampler sampler(grid, params, file, options);
  sampler.Run();
}

}  // namespace nebula
