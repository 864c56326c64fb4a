// The sampling loops on every core, with the file written exactly as the
// one-point-at-a-time loop writes it. Each value of cr is one chunk of the
// sampling order; workers trace chunks ahead in any order. Each counts the
// hits of its chunks in a tally per stretch of the sampling order (or, when
// tallies would take too much memory, folds each chunk's hits on its own),
// and the calling thread (with a few helpers taking slices of the image)
// applies them to an image in memory strictly in sampling order, a whole
// stretch at a time, so every state written to the file is one the plain
// loop passes through. The file is brought up to date several times a
// second, before a failure is reported and when a break stops the render.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "render/render_params.h"
#include "render/sampling_grid.h"

namespace nebula {

class BitmapFile;

struct SamplerStats {
  std::uint64_t orbitSteps = 0;  // orbit steps computed by all workers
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
  // Sample points handed to a worker's lanes at a time (tests make it small).
  std::size_t batchPoints = 1024;
  // Memory the tracing threads may take for tallies of pair counts, a few
  // images each. When they do not fit, each chunk's hits are folded into
  // counts of its own instead; 0 always does that.
  std::size_t tallyBudget = std::size_t{96} << 20;
  // The memory that chunks folded on their own may hold, handed out and not
  // yet committed, before no further chunk is handed out but the next to
  // commit (tests make it small).
  std::size_t mostHeldBytes = std::size_t{64} << 20;
  // A stretch of the sampling order whose tallies are added to the image at
  // once takes the chunks handed out in about this long.
  std::chrono::milliseconds stretchSpan{20};
};

// The threads to use: NEBULA_THREADS when set to a positive number, else one
// per core.
unsigned SamplerThreads();

void SampleInParallel(const SamplingGrid& grid, const RenderParams& params, BitmapFile& file,
                      const SamplerOptions& options);

}  // namespace nebula
