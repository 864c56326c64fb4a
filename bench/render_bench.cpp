// Render benchmark, run by hand: the default Buddhabrot and Mandelcloud with
// every thread and with one, the orbit steps computed, peak memory, the
// scaling beside how far the machine itself lets such work scale (a loop in
// registers, and one-thread renders side by side), the time
// per orbit step of the lanes and per hit of the tally on one thread, and
// how fast a break request stops a render.
//   cmake --workflow --preset bench && ./build/bench/bench/render_bench [threads]
// With "large" instead of a thread count it renders large images on fine
// grids, with all threads, and sets their peak memory beside its bound, the
// pixel area plus 64 MiB (seconds to a minute each).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <list>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bitmap/bitmap_file.h"
#include "bitmap/bmp_layout.h"
#include "console/break_flag.h"
#include "core_scaling.h"
#include "render/hits/hit_folder.h"
#include "render/hits/pair_tally.h"
#include "render/hits/record_orbits.h"
#include "render/hits/tally_orbits.h"
#include "render/orbit/orbit_lanes.h"
#include "render/parallel/parallel_sampler.h"
#include "render/parallel/thread_count.h"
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
// child process of its own so that its peak memory is its own. Started here,
// its figures are read by FinishRender.
struct RenderChild {
  pid_t pid = 0;
  int channel = -1;
  std::string fileName;
};

RenderChild StartRender(const RenderParams& p, unsigned threads) {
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
  return {child, channel[0], nebula::BitmapFile::FileNameFor(p.BitmapName)};
}

Run FinishRender(const RenderChild& child) {
  Run run;
  if (read(child.channel, &run, sizeof run) != static_cast<ssize_t>(sizeof run)) std::abort();
  close(child.channel);
  waitpid(child.pid, nullptr, 0);
  std::filesystem::remove(child.fileName);
  return run;
}

Run Render(const RenderParams& p, unsigned threads) {
  return FinishRender(StartRender(p, threads));
}

// The median time of `count` one-thread renders run at once, each in a
// process and a file of its own. They share nothing but the machine, so
// `count` times one render alone over this is as far as the machine lets
// the render's own kind of work scale, its caches, memory and clock under
// load included, which the yardstick's loop in registers does not touch.
double SecondsSideBySide(const RenderParams& p, unsigned count) {
  std::vector<RenderChild> children;
  for (unsigned k = 0; k < count; ++k) {
    RenderParams own = p;
    own.BitmapName += "-" + std::to_string(k);
    children.push_back(StartRender(own, 1));
  }
  std::vector<double> seconds;
  for (const RenderChild& child : children) seconds.push_back(FinishRender(child).seconds);
  std::nth_element(seconds.begin(), seconds.begin() + seconds.size() / 2, seconds.end());
  return seconds[seconds.size() / 2];
}

// The fastest of several runs, the largest peak memory.
struct Best {
  Run run{1e9, 0, 0};

  void Add(const Run& next) {
    run.seconds = std::min(run.seconds, next.seconds);
    run.steps = next.steps;
    run.peakMiB = std::max(run.peakMiB, next.peakMiB);
  }
};

// The render with all threads and with one, in turns, so that a change in
// the machine's load while the benchmark runs falls on both alike.
constexpr int kRounds = 5;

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

// The two stages of a render alone, on one thread, over the default
// Buddhabrot's sample points a pass at a time: the lanes' test traces, in ns
// per orbit step, and the tally of the batches they return, in ns per
// plotted hit (hits counted by a recording plot, apart from the timing).
struct StageFigures {
  double nsPerStep = 0;
  double nsPerHit = 0;
};

StageFigures TimeStages() {
  const RenderParams& p = kBuddhabrot;
  const nebula::PixelMapping pixels{p.BitmapSize, p.ZoomFactor};
  std::uint64_t steps = 0;
  nebula::OrbitSettings settings{p.Nmax};
  settings.steps = &steps;
  nebula::OrbitLanes lanes(settings, p.OrbitMode);
  nebula::PairTally tally(p.BitmapSize);
  nebula::HitFolder folder(p.BitmapSize);
  nebula::FoldedHits folded;
  nebula::TallyTarget target;
  target.tally = &tally;
  target.folder = &folder;
  target.folded = &folded;
  nebula::HitRecord record;
  const nebula::OrbitSettings plain{p.Nmax};
  double traceSeconds = 0;
  double tallySeconds = 0;
  std::uint64_t hits = 0;
  // Sixteen batches in the lanes at a time, so that they seldom run dry.
  constexpr std::size_t kBatchesAtOnce = 16;
  std::list<nebula::PointBatch> batches;
  const auto flush = [&] {
    auto start = Clock::now();
    for (nebula::PointBatch& batch : batches) lanes.Add(batch);
    for (std::size_t done = 0; done < batches.size();) done += lanes.Run() != nullptr;
    traceSeconds += std::chrono::duration<double>(Clock::now() - start).count();
    for (const nebula::PointBatch& batch : batches) {
      start = Clock::now();
      nebula::TallySamplePoints(batch, plain, pixels, p.OrbitMode, target);
      tallySeconds += std::chrono::duration<double>(Clock::now() - start).count();
      folded.centre.Clear();
      record.Clear();
      nebula::PlotSamplePoints(batch, plain, pixels, p.OrbitMode, record);
      hits += record.hits.size();
      for (const nebula::Repeat& repeat : record.repeats) hits += repeat.length * repeat.passes;
    }
    batches.clear();
  };
  nebula::ForEachSamplePoint(GridOf(p), [&](float cr, float ci) {
    if (batches.empty() || cr != batches.back().CReal || batches.back().CImags.size() >= 1024) {
      if (batches.size() == kBatchesAtOnce) flush();
      batches.emplace_back().CReal = cr;
    }
    batches.back().CImags.push_back(ci);
  });
  flush();
  return {traceSeconds * 1e9 / static_cast<double>(std::max<std::uint64_t>(steps, 1)),
          tallySeconds * 1e9 / static_cast<double>(std::max<std::uint64_t>(hits, 1))};
}

// Images too large for tallies of each thread's own (shared tallies, then
// chunks folded on their own), with fine grids and long orbits: the render's
// memory beyond the pixel area must not grow with the image.
void LargeImages(unsigned threads) {
  const RenderParams large[] = {
      {1000, 200, "bench-large", 4096, 1.5f, 2, 0},
      {1000, 500, "bench-large", 8192, 1.5f, 2, 0},
      {10000, 320, "bench-large", 8192, 0.75f, 2, 1},
      {1000, 1000, "bench-large", 12000, 1.5f, 2, 0},
      {1000, 2000, "bench-large", 16384, 0.75f, 2, 0},
  };
  for (const RenderParams& p : large) {
    const Run run = Render(p, threads);
    const double area = static_cast<double>(nebula::PixelAreaSize(p.BitmapSize, p.BitmapSize));
    const double bound = area / 1048576.0 + 64;
    std::printf("%-12s %5d x %-5d Nmax %-6g StepFact %-5g %6.2f s, peak RSS %6.1f MiB of %6.1f\n",
                p.OrbitMode == 1 ? "Buddhabrot" : "Mandelcloud", p.BitmapSize, p.BitmapSize,
                static_cast<double>(p.Nmax), static_cast<double>(p.StepFact), run.seconds,
                run.peakMiB, bound);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const bool large = argc > 1 && std::string_view(argv[1]) == "large";
  const unsigned threads =
      argc > 1 && !large ? static_cast<unsigned>(std::atoi(argv[1])) : nebula::SamplerThreads();
  std::printf("threads: %u (cores: %u)\n", threads, std::thread::hardware_concurrency());
  if (large) {
    LargeImages(threads);
    return 0;
  }
  // The yardstick first: how far this machine lets compute-bound work scale
  // now, beside which the renders' own scaling is judged.
  const double yardstick = bench::CoreScaling(threads);
  for (const RenderParams* p : {&kBuddhabrot, &kMandelcloud}) {
    Best bestAll;
    Best bestOne;
    double sideBySide = 1e9;
    for (int round = 0; round < kRounds; ++round) {
      bestAll.Add(Render(*p, threads));
      bestOne.Add(Render(*p, 1));
      sideBySide = std::min(sideBySide, SecondsSideBySide(*p, threads));
    }
    const Run& all = bestAll.run;
    const Run& one = bestOne.run;
    std::printf("%-12s %u threads %.3f s, 1 thread %.3f s, scaling %.1fx\n",
                p->OrbitMode == 1 ? "Buddhabrot" : "Mandelcloud", threads, all.seconds, one.seconds,
                one.seconds / all.seconds);
    const double scaling = one.seconds / all.seconds;
    std::printf("%-12s scaling %.1fx beside the yardstick's %.1fx: %s\n", "", scaling, yardstick,
                scaling >= 0.9 * yardstick ? "within 10%" : "more than 10% below");
    std::printf(
        "%-12s %u one-thread renders side by side %.3f s each: the machine lets this "
        "render scale %.1fx\n",
        "", threads, sideBySide, threads * one.seconds / sideBySide);
    std::printf("%-12s orbit steps computed %llu, %.1f million steps per second per core\n", "",
                static_cast<unsigned long long>(one.steps),
                static_cast<double>(one.steps) / one.seconds / 1e6);
    std::printf("%-12s peak RSS %.1f MiB with %u threads, %.1f MiB with 1\n", "", all.peakMiB,
                threads, one.peakMiB);
  }
  const StageFigures stages = TimeStages();
  std::printf(
      "one thread, default Buddhabrot: %.2f ns per orbit step in the lanes, %.2f ns per "
      "plotted hit in the tally\n",
      stages.nsPerStep, stages.nsPerHit);
  std::printf("break latency with %u threads: %.1f ms\n", threads, BreakLatency(threads));
  std::printf("this machine's own scaling of compute-bound vector code on %u threads: %.1fx\n",
              threads, yardstick);
  return 0;
}
