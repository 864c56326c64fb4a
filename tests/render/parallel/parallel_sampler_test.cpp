// The parallel sampler against the one-point-at-a-time reference: the same
// file bytes, and the same failure at the same point, for every parameter set.
#include "render/parallel/parallel_sampler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <optional>
#include <random>
#include <thread>

#include "bitmap/bitmap_file.h"
#include "bitmap/file_fixture.h"
#include "console/break_flag.h"
#include "render/hits/pair_tally.h"
#include "render/parallel/render_to_file.h"
#include "render/serial_sampler.h"

namespace nebula {
namespace {

using testing::FileBytes;
using testing::TempDir;

using testing::GridOf;
using Outcome = testing::Rendered;

template <typename Sample>
Outcome Render(const RenderParams& params, const std::string& path, Sample sample) {
  Outcome outcome = testing::RenderToFile(params, path, sample);
  // A file, if only the blank one: the bytes compared are the image's.
  EXPECT_GT(outcome.bytes.size(), 1078u) << path;
  return outcome;
}

Outcome RenderInParallel(const RenderParams& params, const std::string& path,
                         const SamplerOptions& options) {
  return Render(params, path,
                [&](const SamplingGrid& grid, const RenderParams& p, BitmapFile& file) {
                  SampleInParallel(grid, p, file, options);
                });
}

struct SamplerCase {
  const char* name;
  RenderParams params;
};

// Test names print the case's name, not the struct's bytes.
void PrintTo(const SamplerCase& c, std::ostream* out) {
  *out << c.name;
}

class ParallelMatchesSerial : public ::testing::TestWithParam<SamplerCase> {};

TEST_P(ParallelMatchesSerial, SameBytesAndSameFailure) {
  TempDir directory;
  const RenderParams& params = GetParam().params;
  const Outcome serial = Render(params, directory / "serial", SampleSerially);
  // Tallied, each thread in its own or all in shared ones, in stretches of
  // the usual span or of one chunk each, or each chunk folded on its own;
  // chunks of whole passes of the outer loop, or of a few points.
  struct Way {
    unsigned threads;
    HitCounting counting;
    std::chrono::milliseconds stretchSpan = SamplerOptions{}.stretchSpan;
    std::size_t chunkSpan = 0;
    std::size_t mostHeldBytes = SamplerOptions{}.mostHeldBytes;
  };
  const std::chrono::milliseconds oneChunk{0};
  const HitCounting own = HitCounting::kOwnTallies;
  const HitCounting shared = HitCounting::kSharedTallies;
  const HitCounting folded = HitCounting::kFoldedChunks;
  for (const Way way :
       {Way{1, own}, Way{3, own}, Way{8, own}, Way{1, own, oneChunk}, Way{3, own, oneChunk},
        Way{3, own, oneChunk, 3}, Way{3, shared}, Way{8, shared, oneChunk, 2},
        // Stretches that close while the threads take chunks.
        Way{8, shared, std::chrono::milliseconds(1)}, Way{1, folded}, Way{8, folded},
        Way{8, folded, oneChunk, 3},
        // Every chunk over the memory bound: one at a time.
        Way{8, folded, oneChunk, 0, 1}}) {
    SamplerOptions options{way.threads};
    options.counting = way.counting;
    options.stretchSpan = way.stretchSpan;
    options.chunkSpan = way.chunkSpan;
    options.mostHeldBytes = way.mostHeldBytes;
    const Outcome parallel = RenderInParallel(params, directory / "parallel", options);
    const std::string how = std::to_string(way.threads) + " threads, counting " +
                            std::to_string(static_cast<int>(way.counting)) + ", stretch span " +
                            std::to_string(way.stretchSpan.count()) + " ms, chunk span " +
                            std::to_string(way.chunkSpan) + ", held bytes " +
                            std::to_string(way.mostHeldBytes);
    EXPECT_TRUE(parallel.bytes == serial.bytes) << how;
    EXPECT_EQ(parallel.error, serial.error) << how;
    EXPECT_EQ(parallel.place, serial.place) << how;
  }
}

RenderParams P(float Nmax, float StepFact, std::int16_t size, float zoom, float scale, float mode) {
  return RenderParams{Nmax, StepFact, "", size, zoom, scale, mode};
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParallelMatchesSerial,
    ::testing::Values(
        // The centre column pairs: 4k+1 (16 and 18), even (17 and 18), 4k+3 (self).
        SamplerCase{"Outside33", P(200, 2, 33, 1.5f, 2, 1)},
        SamplerCase{"Outside34", P(200, 2, 34, 1.5f, 2, 1)},
        SamplerCase{"Outside35", P(200, 2, 35, 1.5f, 2, 1)},
        SamplerCase{"Inside33", P(300, 3, 33, 1.5f, 2, 0)},
        SamplerCase{"Inside34Saturating", P(2000, 20, 34, 1.5f, 2, 0)},
        SamplerCase{"Inside64Zoomed", P(500, 8, 64, 3, 1.5f, 0)},
        // Every bounded orbit is plotted to its end: long cycles replayed.
        SamplerCase{"FractionalNmaxOutside", P(3000.5f, 2, 37, 1.5f, 2, 1)},
        SamplerCase{"FractionalNmaxInside", P(50.5f, 5, 36, 1.5f, 2, 0)},
        SamplerCase{"NegativeZoom", P(100, 8, 96, -1, 2, 1)},
        SamplerCase{"NegativeScaleAndStep", P(100, -3, 40, 1.5f, -2, 0)},
        // Failures in the middle of the sampling order.
        SamplerCase{"MappingOverflowAtOnce", P(50, 3, 33, 20000, 2, 0)},
        SamplerCase{"MappingOverflowAfterHits", P(100, 5, 64, 300, 2, 1)},
        SamplerCase{"ModulusOverflow", P(10, 10, 33, 1.5f, 1e19f, 1)},
        // A loop that stops advancing fails where it would repeat a pass,
        // and after whatever fails before it.
        SamplerCase{"StepOfZeroStallsAfterTheFirstPoint", P(100, 0, 33, 1.5f, 2, 0)},
        SamplerCase{"OverflowBeforeTheStall", P(1, 0.05f, 1024, 200, 2, 0)},
        SamplerCase{"LargeSize", P(30, 4000, 1500, 1.5f, 2, 1)}),
    [](const ::testing::TestParamInfo<SamplerCase>& param) {
      return std::string(param.param.name);
    });

// Larger renders than the serial reference can check quickly: chunks folded
// on their own (whose counts are merged as they grow) and shared tallies
// (where threads add to the same counts at once) give the same bytes as
// tallies of each thread's own, themselves checked against the reference
// above.
TEST(ParallelSampler, EveryCountingGivesTheBytesOfOwnTallies) {
  TempDir directory;
  // Few enough hits for most counts to stay below saturation, and chunks of
  // several thousand.
  for (const RenderParams& params : {P(300, 485, 1024, 1.5f, 2, 0), P(3000, 30, 257, 1.5f, 2, 1)}) {
    const auto render = [&](HitCounting counting, std::size_t chunkSpan, unsigned threads = 4) {
      SamplerOptions options{threads};
      options.counting = counting;
      options.chunkSpan = chunkSpan;
      return RenderInParallel(params, directory / "render", options);
    };
    const Outcome own = render(HitCounting::kOwnTallies, 0);
    EXPECT_FALSE(own.error);
    for (const HitCounting counting : {HitCounting::kSharedTallies, HitCounting::kFoldedChunks}) {
      // Chunks of whole passes, and of parts of about a hundred points.
      for (const std::size_t chunkSpan : {std::size_t{0}, std::size_t{97}}) {
        EXPECT_TRUE(render(counting, chunkSpan).bytes == own.bytes)
            << params.BitmapSize << " " << static_cast<int>(counting) << " " << chunkSpan;
      }
    }
    // Chunks of one point each, tallied: more than the slots of the chunks
    // that may be in flight (1024 a thread, times 32 for parts of passes),
    // which are then taken again.
    if (params.BitmapSize == 1024) {
      EXPECT_TRUE(render(HitCounting::kOwnTallies, 1, 1).bytes == own.bytes);
    }
  }
}

// By size: tallies of each thread's own while they fit, then shared ones,
// then chunks folded on their own. The progress counts the points of chunks
// that take part of a pass of the outer loop.
TEST(ParallelSampler, LargerImagesShareTalliesThenFoldChunks) {
  TempDir directory;
  const RenderParams params = P(1000, 3, 64, 1.5f, 2, 0);
  const SamplingGrid grid = GridOf(params);
  const std::int64_t perPass = CountPasses(grid.inner, Place{});
  const std::int64_t points = CountPasses(grid.outer, Place{}) * perPass;
  std::optional<std::vector<std::uint8_t>> first;
  const std::size_t tally = PairTally::BytesFor(params.BitmapSize);
  // Room for 4 threads' own tallies; for two shared ones; for none.
  const std::pair<std::size_t, HitCounting> budgets[] = {{8 * tally, HitCounting::kOwnTallies},
                                                         {2 * tally, HitCounting::kSharedTallies},
                                                         {tally, HitCounting::kFoldedChunks}};
  for (const auto& [budget, counting] : budgets) {
    for (const std::size_t chunkSpan : {std::size_t{0}, std::size_t{7}}) {
      SamplerOptions options{4};
      options.tallyBudget = budget;
      options.sharedTallyBudget = budget;
      ASSERT_EQ(ChosenCounting(params.BitmapSize, options), counting);
      options.chunkSpan = chunkSpan;
      options.stretchSpan = std::chrono::milliseconds(0);
      options.progressInterval = std::chrono::milliseconds(0);
      std::int64_t last = 0;
      bool ordered = true;
      bool withinPass = false;
      options.progress = [&](std::int64_t done, std::int64_t total) {
        ordered &= done >= last && total == points;
        withinPass |= done % perPass != 0;
        last = done;
      };
      const Outcome outcome = RenderInParallel(params, directory / "large", options);
      const std::string how = std::to_string(budget) + " " + std::to_string(chunkSpan);
      EXPECT_FALSE(outcome.error) << how;
      EXPECT_TRUE(ordered) << how;
      EXPECT_EQ(withinPass, chunkSpan != 0) << how;
      if (!first) first = outcome.bytes;
      EXPECT_TRUE(outcome.bytes == *first) << how;
    }
  }
}

// Random small parameter sets: every size residue mod 4, both modes,
// fractional limits, negative and large zooms, and sets that end in a failure.
TEST(ParallelMatchesSerial, RandomParameterSets) {
  TempDir directory;
  std::mt19937 random(4242);
  const auto uniform = [&](float low, float high) {
    return std::uniform_real_distribution<float>(low, high)(random);
  };
  int failed = 0;
  for (int i = 0; i < 200; ++i) {
    const auto size = static_cast<std::int16_t>(17 + i % 4 + 4 * static_cast<int>(random() % 6));
    float Nmax = i % 5 == 0 ? uniform(1, 12) : uniform(5, 150);
    // A whole limit: the bounded orbits of an outside render end in traps.
    if (i % 3 == 0) Nmax = std::round(Nmax);
    float zoom = uniform(0.3f, 3);
    if (i % 7 == 0) zoom = -zoom;
    if (i % 11 == 0) zoom = uniform(2000, 40000);  // the mapping leaves 16 bits
    const RenderParams params =
        P(Nmax, uniform(4, 12), size, zoom, uniform(0.5f, 2.5f), static_cast<float>(i % 2));
    SCOPED_TRACE("set " + std::to_string(i));
    const Outcome serial = Render(params, directory / "serial", SampleSerially);
    // In turn: own tallies, chunks folded on their own, own tallies a
    // chunk at a time, shared tallies; every other time with chunks of a
    // few points.
    SamplerOptions options{3};
    if (i / 2 % 4 == 1) options.counting = HitCounting::kFoldedChunks;
    if (i / 2 % 4 == 2) options.stretchSpan = std::chrono::milliseconds(0);
    if (i / 2 % 4 == 3) options.counting = HitCounting::kSharedTallies;
    if (i / 8 % 2 == 1) options.chunkSpan = static_cast<std::size_t>(1 + i % 5);
    const Outcome parallel = RenderInParallel(params, directory / "parallel", options);
    ASSERT_TRUE(parallel.bytes == serial.bytes);
    ASSERT_EQ(parallel.error, serial.error);
    ASSERT_EQ(parallel.place, serial.place);
    if (serial.error) ++failed;
  }
  EXPECT_GT(failed, 5);  // the failing paths were taken
}

// Batches of a few points each: many of a chunk's batches end together, in
// any order, and each is plotted once: tallied as it comes back, its centre
// pair's hits and its failure still in its chunk's order.
TEST(ParallelMatchesSerial, TinyBatches) {
  TempDir directory;
  std::mt19937 random(77);
  const auto uniform = [&](float low, float high) {
    return std::uniform_real_distribution<float>(low, high)(random);
  };
  for (int i = 0; i < 24; ++i) {
    const RenderParams params =
        P(uniform(5, 60), uniform(6, 12), 33, 1.5f, 2, static_cast<float>(i % 2));
    SCOPED_TRACE("set " + std::to_string(i));
    const Outcome serial = Render(params, directory / "serial", SampleSerially);
    SamplerOptions options{static_cast<unsigned>(1 + i % 3)};
    options.batchPoints = static_cast<std::size_t>(1 + i % 7);
    const Outcome parallel = RenderInParallel(params, directory / "parallel", options);
    ASSERT_TRUE(parallel.bytes == serial.bytes);
    ASSERT_EQ(parallel.error, serial.error);
  }
}

// A break in the middle of a render committed in several slices leaves the
// file as the render of the passes of the outer loop committed before it.
TEST(ParallelSampler, BreakMidRenderLeavesTheFileOfTheChunksCommitted) {
  TempDir directory;
  // A size 4k + 3 has no centre pair, whose hits the calling thread applies.
  const RenderParams params = P(1000, 100, 803, 1.5f, 2, 0);
  const SamplingGrid grid = GridOf(params);
  SamplerOptions options{8, std::chrono::milliseconds(100000)};  // no write before the break
  options.progressInterval = std::chrono::milliseconds(0);
  std::int64_t committed = -1;  // points, when the break was asked for
  options.progress = [&](std::int64_t done, std::int64_t total) {
    // A slow report lets the workers run ahead, so that the next run of
    // chunks is large enough to be shared by the committing threads.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (committed < 0 && done * 3 >= total) {
      committed = done;
      RequestBreak();
    }
  };
  {
    BitmapFile file;
    file.Create(directory / "broken", params.BitmapSize, params.BitmapSize);
    EXPECT_THROW(SampleInParallel(grid, params, file, options), BreakRequest);
  }
  // The break is seen before the next run of chunks is committed.
  const std::int64_t passes = committed / CountPasses(grid.inner, Place{});
  ASSERT_GT(passes, 0);
  SamplingGrid first = grid;
  for (std::int64_t pass = 1; pass < passes; ++pass) {
    first.outer.limit = grid.outer.Next(pass == 1 ? grid.outer.start : first.outer.limit, Place{});
  }
  if (passes == 1) first.outer.limit = grid.outer.start;
  {
    BitmapFile file;
    file.Create(directory / "first", params.BitmapSize, params.BitmapSize);
    SampleInParallel(first, params, file, SamplerOptions{1});
  }
  EXPECT_TRUE(FileBytes(directory / "first.bmp") == FileBytes(directory / "broken.bmp"))
      << passes << " passes";
}

// The centre pair's hits of the chunks ready so far are applied before
// their stretch is whole; a break before its commit leaves the file as the
// last commit did, here blank, without them.
TEST(ParallelSampler, BreakBeforeAStretchIsWholeLeavesItsCentrePairOut) {
  TempDir directory;
  const RenderParams params = P(20000, 4, 256, 1.5f, 2, 0);
  const SamplingGrid grid = GridOf(params);
  SamplerOptions options{4, std::chrono::milliseconds(100000)};
  // One stretch for the whole render: it is committed at its end.
  options.stretchSpan = std::chrono::milliseconds(100000);
  ASSERT_LT(CountPasses(grid.outer, Place{}) * 2, 4 * 256);
  SamplerStats whole;
  options.stats = &whole;
  {
    BitmapFile file;
    file.Create(directory / "whole", params.BitmapSize, params.BitmapSize);
    SampleInParallel(grid, params, file, options);
  }
  // A third of the way, by the orbit steps made.
  std::atomic<std::uint64_t> work{0};
  options.stats = nullptr;
  options.workDone = &work;
  options.progressInterval = std::chrono::milliseconds(0);
  options.progress = [&](std::int64_t, std::int64_t) {
    if (work.load() * 3 >= whole.orbitSteps) RequestBreak();
  };
  {
    BitmapFile file;
    file.Create(directory / "broken", params.BitmapSize, params.BitmapSize);
    EXPECT_THROW(SampleInParallel(grid, params, file, options), BreakRequest);
  }
  {
    BitmapFile file;
    file.Create(directory / "blank", params.BitmapSize, params.BitmapSize);
  }
  EXPECT_TRUE(FileBytes(directory / "blank.bmp") == FileBytes(directory / "broken.bmp"));
}

// Alone, the calling thread still shows the progress in the middle of a
// chunk, not only when it commits one: the same count comes again.
TEST(ParallelSampler, OneThreadReportsProgressWithinAChunk) {
  TempDir directory;
  const RenderParams params = P(20000, 0.4f, 33, 1.5f, 2, 0);
  BitmapFile file;
  file.Create(directory / "alone", params.BitmapSize, params.BitmapSize);
  const SamplingGrid grid = GridOf(params);
  SamplerOptions options{1};
  options.progressInterval = std::chrono::milliseconds(0);
  std::int64_t last = -1;
  int again = 0;
  options.progress = [&](std::int64_t done, std::int64_t) {
    again += done == last;
    last = done;
  };
  SampleInParallel(grid, params, file, options);
  EXPECT_GT(again, 0);
}

// The work done, as the progress sees it: it grows while the render runs,
// never goes back, and ends at the steps the statistics count, with one
// thread or several, tallied or folded; those are the same for any number
// of threads, the Buddhabrot's too, whose batches of other sizes cut its
// passes elsewhere among the unseen escapes left out.
class WorkDone : public ::testing::TestWithParam<float> {};
INSTANTIATE_TEST_SUITE_P(BothOrbits, WorkDone, ::testing::Values(0.0f, 1.0f));

TEST_P(WorkDone, GrowsToTheOrbitStepsComputed) {
  TempDir directory;
  const RenderParams params =
      GetParam() == 0 ? P(3000, 10, 128, 1.5f, 2, 0) : P(30, 60, 256, 1.5f, 2, 1);
  std::map<HitCounting, std::uint64_t> oneThreadSteps;
  for (const unsigned threads : {1u, 4u}) {
    for (const HitCounting counting : {HitCounting::kOwnTallies, HitCounting::kFoldedChunks}) {
      BitmapFile file;
      file.Create(directory / "work", params.BitmapSize, params.BitmapSize);
      std::atomic<std::uint64_t> work{0};
      SamplerStats stats;
      SamplerOptions options{threads};
      options.counting = counting;
      options.stats = &stats;
      options.workDone = &work;
      options.progressInterval = std::chrono::milliseconds(0);
      std::uint64_t last = 0;
      bool backwards = false;
      bool midway = false;
      options.progress = [&](std::int64_t done, std::int64_t total) {
        const std::uint64_t now = work.load();
        backwards |= now < last;
        midway |= done < total && now > 0;
        last = now;
      };
      SampleInParallel(GridOf(params), params, file, options);
      EXPECT_FALSE(backwards) << threads;
      EXPECT_TRUE(midway) << threads;
      EXPECT_GT(stats.orbitSteps, 0u);
      EXPECT_EQ(work.load(), stats.orbitSteps) << threads << " " << static_cast<int>(counting);
      if (threads == 1) oneThreadSteps[counting] = stats.orbitSteps;
      EXPECT_EQ(stats.orbitSteps, oneThreadSteps[counting]) << static_cast<int>(counting);
    }
  }
}

TEST(ParallelSampler, BreakLeavesAPrefixStateAndStops) {
  TempDir directory;
  const RenderParams params = P(20000, 40, 256, 1.5f, 2, 0);
  BitmapFile file;
  file.Create(directory / "break", params.BitmapSize, params.BitmapSize);
  const SamplingGrid grid = GridOf(params);
  // One thread traces on the calling thread; with four, the calling thread
  // commits and traces beside three others.
  for (const unsigned threads : {1u, 4u}) {
    RequestBreak();
    EXPECT_THROW(SampleInParallel(grid, params, file, SamplerOptions{threads}), BreakRequest);
    EXPECT_FALSE(BreakRequested.load());
  }
}

}  // namespace
}  // namespace nebula
