// Render benchmark, run by hand: the default Buddhabrot and Mandelcloud with
// every thread and with one, the orbit steps computed, peak memory, how fast
// a break request stops a render, and how far the machine itself lets such
// work scale.
//   cmake --workflow --preset bench && ./build/bench/bench/render_bench [threads]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "bitmap/bitmap_file.h"
#include "console/break_flag.h"
#include "core_scaling.h"
#include "render/parallel_sampler.h"
#include "render/sampling_grid.h"

namespace {

using nebula::RenderParams;
using Clock = std::chrono::steady_clock;

const RenderParams kBuddhabrot{10000, 10, "bench-bdb000", 1024, 1.5f, 2, 1};
const RenderParams kMandelcloud{1000, 200, "bench-mcloud00", 1024, 1.5f, 2, 0};

nebula::SamplingGrid GridOf(const RenderParams& p) {
  return nebula::GridFor(p, nebula::ComputeGridStep(p.Nmax, p.StepFact, p.BitmapSize));
}

struct Run {
  double seconds = 0;
  std::uint64_t steps = 0;
  double peakMiB = 0;
};

// From the blank file to the last count written, as a render does it, in a
// child process of its own so that its peak memory is its own.
Run Render(const RenderParams& p, unsigned threads) {
  int channel[2];
  if (pipe(channel) != 0) std::abort();
  const pid_t child = fork();
  if (child == 0) {
    nebula::BitmapFile file;
    file.Create(p.BitmapName, p.BitmapSize, p.BitmapSize);
    nebula::SamplerStats stats;
    const auto start = Clock::now();
    nebula::SampleInParallel(
        GridOf(p), p, file, nebula::SamplerOptions{threads, std::chrono::milliseconds(50), &stats});
    const auto end = Clock::now();
    file.Close();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const Run run{std::chrono::duration<double>(end - start).count(), stats.orbitSteps,
                  static_cast<double>(usage.ru_maxrss) / 1024.0};
    if (write(channel[1], &run, sizeof run) != static_cast<ssize_t>(sizeof run)) _exit(1);
    _exit(0);
  }
  close(channel[1]);
  Run run;
  if (read(channel[0], &run, sizeof run) != static_cast<ssize_t>(sizeof run)) std::abort();
  close(channel[0]);
  waitpid(child, nullptr, 0);
  std::filesystem::remove(nebula::BitmapFile::FileNameFor(p.BitmapName));
  return run;
}

Run Best(const RenderParams& p, unsigned threads, int repeats) {
  Run best;
  best.seconds = 1e9;
  for (int i = 0; i < repeats; ++i) {
    const Run run = Render(p, threads);
    if (run.seconds < best.seconds) best.seconds = run.seconds;
    best.steps = run.steps;
    best.peakMiB = std::max(best.peakMiB, run.peakMiB);
  }
  return best;
}

// Milliseconds from a break request to the sampler giving up, in a render
// long enough (the default Buddhabrot on a finer grid) for the request to come
// in the middle; negative when it ended first.
double BreakLatency(unsigned threads) {
  nebula::BitmapFile file;
  RenderParams p = kBuddhabrot;
  p.StepFact = 3;
  file.Create(p.BitmapName, p.BitmapSize, p.BitmapSize);
  Clock::time_point requested;
  std::thread breaker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    requested = Clock::now();
    nebula::RequestBreak();
  });
  Clock::time_point stopped;
  bool broken = false;
  try {
    nebula::SampleInParallel(GridOf(p), p, file, nebula::SamplerOptions{threads});
  } catch (const nebula::BreakRequest&) {
    broken = true;
  }
  stopped = Clock::now();
  breaker.join();
  if (!broken) {
    nebula::BreakRequested.store(false);
    return -1;
  }
  file.Close();
  std::filesystem::remove(nebula::BitmapFile::FileNameFor(p.BitmapName));
  return std::chrono::duration<double, std::milli>(stopped - requested).count();
}

}  // namespace

int main(int argc, char** argv) {
  const unsigned threads =
      argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : nebula::SamplerThreads();
  std::printf("threads: %u (cores: %u)\n", threads, std::thread::hardware_concurrency());
  for (const RenderParams* p : {&kBuddhabrot, &kMandelcloud}) {
    const Run all = Best(*p, threads, 5);
    const Run one = Best(*p, 1, 2);
    std::printf("%-12s %u threads %.3f s, 1 thread %.3f s, scaling %.1fx\n",
                p->OrbitMode == 1 ? "Buddhabrot" : "Mandelcloud", threads, all.seconds, one.seconds,
                one.seconds / all.seconds);
    std::printf("%-12s orbit steps computed %llu, %.1f million steps per second per core\n", "",
                static_cast<unsigned long long>(one.steps),
                static_cast<double>(one.steps) / one.seconds / 1e6);
    std::printf("%-12s peak RSS %.1f MiB with %u threads, %.1f MiB with 1\n", "", all.peakMiB,
                threads, one.peakMiB);
  }
  std::printf("break latency with %u threads: %.1f ms\n", threads, BreakLatency(threads));
  std::printf("this machine's own scaling of compute-bound vector code on %u threads: %.1fx\n",
              threads, bench::CoreScaling(threads));
  return 0;
}
