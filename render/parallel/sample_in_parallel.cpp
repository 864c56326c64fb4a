// The parallel render as a pipeline of three stages over the chunks of the
// sampling order: the dealer hands them out in order, a bounded number in
// flight; the tracers, one per thread, trace them in any order; the commit,
// on the calling thread, applies them to the image in order and writes the
// file.
#include <algorithm>

#include "console/break_flag.h"
#include "render/parallel/chunk_dealer.h"
#include "render/parallel/chunk_plan.h"
#include "render/parallel/chunk_tracer.h"
#include "render/parallel/image_in_memory.h"
#include "render/parallel/in_order_commit.h"
#include "render/parallel/large_memory.h"
#include "render/parallel/parallel_sampler.h"
#include "render/parallel/progress_report.h"
#include "render/parallel/stage_waits.h"
#include "render/parallel/stretch_tallies.h"
#include "render/parallel/worker_crew.h"

namespace nebula {

namespace {

// Workers that, once all chunks are handed out, help to commit the rest.
constexpr unsigned kMostLenders = 16;

// Freed blocks handed back to the system at least this large, when chunks
// are folded on their own: on 15 threads, 1 MiB took the 8192 x 8192
// Mandelcloud 8 MiB more than this, 4 MiB 11 MiB more.
constexpr std::size_t kLeastHandedBack = std::size_t{512} << 10;
// Few threads' heaps keep little: on 4 threads the 8192 x 8192 Mandelcloud
// took 100 MiB keeping its blocks, and 11% longer handing them back.
constexpr unsigned kMostThreadsKeepingBlocks = 4;

// The calling thread traces too, when the chunks are tallied or no other
// thread does, committing whatever is ready between its batches and, through
// the lanes' poll, in the middle of long ones. While it may take no chunk it
// waits for the next commit; once all are handed out it only commits.
void TraceOnCallingThread(const ChunkPlan& plan, const RenderParams& params,
                          const PixelMapping& pixels, const OrbitSettings& settings,
                          unsigned thread, ChunkDealer& dealer, InOrderCommit& commit,
                          const SamplerOptions& options, StageWaits& waits) {
  std::exception_ptr raisedInPoll;  // by a commit in the middle of a batch
  const std::function<void()> poll = [&] {
    try {
      commit.CommitReady();
    } catch (...) {
      raisedInPoll = std::current_exception();
      throw TraceStopped{};
    }
  };
  OrbitSettings here = settings;
  here.stop = &BreakRequested;
  here.poll = &poll;
  ChunkTracer tracer(plan, params, pixels, dealer, commit, thread, here, options, waits);
  try {
    tracer.Run(
        false, [&] { commit.CommitReady(); },
        [&] {
          if (dealer.Exhausted()) return false;
          if (commit.Await()) commit.CommitReady();
          return true;
        });
  } catch (const TraceStopped&) {
    if (raisedInPoll) std::rethrow_exception(raisedInPoll);
    commit.RaiseStops();  // the lanes saw a break
  }
}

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
  const unsigned threads = std::max(1u, options.threads);
  const HitCounting counting = ChosenCounting(params.BitmapSize, options);
  const bool tallying = counting != HitCounting::kFoldedChunks;
  StageWaits waits;
  const OrbitSettings settings{params.Nmax, &waits.StopFlag()};
  const PixelMapping pixels{params.BitmapSize, params.ZoomFactor};
  const ChunkPlan plan(grid, params, options, tallying);
  if (tallying || threads <= kMostThreadsKeepingBlocks) {
    KeepFreedBlocks();
  } else {
    // A thread's plotting buffers grow to a few times its batch budget.
    HandBackFreedBlocks(std::max(kLeastHandedBack, 2 * plan.BatchBytesPerTracer()));
  }
  StretchTallies stretches(params.BitmapSize, counting, threads, options.stretchSpan);
  ChunkDealer dealer(grid, plan, stretches, waits,
                     ChunkDealer::WindowFor(threads, tallying, plan.PartsPerPass()),
                     options.mostHeldBytes);
  ImageInMemory image(file, params.BitmapSize, tallying, options.writeInterval);
  ProgressReport progress(grid, plan, options);
  InOrderCommit commit(plan, params, pixels, settings, dealer, stretches, image, progress, waits);
  WorkerCrew crew(waits, options.startableThreads);
  const auto stopAll = [&] {
    waits.Stop();
    image.Release();
  };
  try {
    // Each worker traces until no chunk is left, then helps the last
    // commits, the largest.
    for (unsigned thread = 0; thread + 1 < threads; ++thread) {
      const bool started = crew.Start([&, thread] {
        ChunkTracer(plan, params, pixels, dealer, commit, thread, settings, options, waits)
            .Run(
                true, [] {}, [] { return false; });
        image.LendWhenOpen(waits);
      });
      if (!started) break;
    }
    const unsigned commitThreads = ImageInMemory::CommitThreads(params.BitmapSize, threads);
    image.Open(1 + crew.TakeStarts(commitThreads - 1), std::min(crew.Size(), kMostLenders), waits);
    progress.Begin();
    if (tallying || crew.Size() == 0) {
      TraceOnCallingThread(plan, params, pixels, settings, threads - 1, dealer, commit, options,
                           waits);
    }
    while (commit.Await()) commit.CommitReady();
  } catch (...) {
    // Everything committed before stays in the file.
    stopAll();
    image.WriteChanges();
    crew.Join();
    throw;
  }
  // Released, no thread touches the image: the last write goes on while the
  // workers end.
  stopAll();
  image.WriteChanges();
  crew.Join();
  if (dealer.EndFailure()) std::rethrow_exception(dealer.EndFailure());
}

}  // namespace nebula
