// The sampling loops on every core, with the file written exactly as the
// one-point-at-a-time loop writes it. Each pass of the outer loop (a value
// of cr), or a part of it, is one chunk of the sampling order; workers trace
// chunks ahead in any order. Each counts the hits of its chunks in a tally
// per stretch of the sampling order, its own or one shared by all (or, when
// tallies would take too much memory, folds each chunk's hits on its own),
// and the calling thread (with a few helpers taking slices of the image)
// applies them to an image in memory strictly in sampling order, a whole
// stretch at a time, so every state written to the file is one the plain
// loop passes through. The file is brought up to date several times a
// second, before a failure is reported and when a break stops the render.
// The stages of that pipeline are in this folder; SampleInParallel, in
// sample_in_parallel.cpp, reads as their whole flow.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>

#include "render/render_params.h"
#include "render/sampling_grid.h"

namespace nebula {

class BitmapFile;

struct SamplerStats {
  std::uint64_t orbitSteps = 0;  // orbit steps computed by all workers
};

// How the tracing threads count the hits away from the centre pair.
enum class HitCounting {
  kBySize,         // the first of the three below that fits its budget
  kOwnTallies,     // every thread in tallies of its own
  kSharedTallies,  // all in the same tallies
  kFoldedChunks,   // each chunk's hits folded into counts of its own
};

struct SamplerOptions {
  // The calling thread included: it commits and, unless the chunks are
  // folded on their own with other threads about, it traces too.
  unsigned threads = 1;
  std::chrono::milliseconds writeInterval{50};
  SamplerStats* stats = nullptr;  // filled in when given (benchmarks)
  // Called from the calling thread, never from a worker: once before the
  // sampling, then at most every progressInterval while it runs. Points are
  // the grid's sample points (values of cr times values of ci), skipped
  // ones included.
  std::function<void(std::int64_t pointsDone, std::int64_t pointsTotal)> progress{};
  std::chrono::milliseconds progressInterval{100};
  // When set, each tracing thread adds the orbit steps it has computed (as
  // counted in `stats`) after every batch it plots and when it stops: the
  // work done so far, whether committed yet or not. Read from any thread.
  std::atomic<std::uint64_t>* workDone = nullptr;
  // Sample points handed to a worker's lanes at a time (tests make it small).
  std::size_t batchPoints = 1024;
  HitCounting counting = HitCounting::kBySize;
  // Memory the tracing threads may take for tallies of pair counts, half an
  // image each, when they have their own, or when they share them. Kept
  // small: with the batches and the plotting buffers, the render takes the
  // pixel area and at most 64 MiB besides.
  std::size_t tallyBudget = std::size_t{24} << 20;
  std::size_t sharedTallyBudget = std::size_t{32} << 20;
  // The memory that chunks folded on their own may hold, handed out and not
  // yet committed, before no further chunk is handed out but the next to
  // commit (tests make it small). The chunks being traced go on growing
  // beyond it: on 15 threads, 16 MiB took the 8192 x 8192 Mandelcloud 10 MiB
  // more, and traced no faster.
  std::size_t mostHeldBytes = std::size_t{8} << 20;
  // A stretch of the sampling order whose tallies are added to the image at
  // once takes the chunks handed out in about this long.
  std::chrono::milliseconds stretchSpan{20};
  // Threads beyond the calling one that may be started, the commit's helpers
  // included: one more fails to start as one the system refuses does (tests
  // make it small).
  unsigned startableThreads = std::numeric_limits<unsigned>::max();
  // Passes of the inner loop a chunk takes at most; 0 picks a span: whole
  // passes of the outer loop when tallied, and when folded on their own
  // about as many points as keep a chunk's counts to a few MiB.
  std::size_t chunkSpan = 0;
};

// How the threads count with these options for an image of this size:
// tallies of each thread's own when they fit in their budget; else shared
// ones when these do (every add is then atomic); else chunks folded on their
// own, whose memory grows with their hits rather than with the image.
HitCounting ChosenCounting(std::int16_t BitmapSize, const SamplerOptions& options);

void SampleInParallel(const SamplingGrid& grid, const RenderParams& params, BitmapFile& file,
                      const SamplerOptions& options);

}  // namespace nebula
