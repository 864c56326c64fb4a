// The sampling loops on every core, with the file written exactly as the
// one-point-at-a-time loop writes it. Each value of cr is one chunk of the
// sampling order; workers trace chunks ahead in any order and fold their hits,
// and the calling thread (with a few helpers taking slices of the image)
// applies them to an image in memory strictly in sampling order, so every
// state written to the file is one the plain loop passes through. The file is
// brought up to date several times a second, before a failure is reported
// and when a break stops the render.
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
  // The calling thread included: it commits, the others trace; alone, it
  // does both.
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
};

// The threads to use: NEBULA_THREADS when set to a positive number, else one
// per core.
unsigned SamplerThreads();

void SampleInParallel(const SamplingGrid& grid, const RenderParams& params, BitmapFile& file,
                      const SamplerOptions& options);

}  // namespace nebula
