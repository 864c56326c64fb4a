// Folded hits against the same hits applied one by one: saturation, repeats,
// the order-dependent centre pair and the self-mirrored column included.
#include "render/hits/hit_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>

#include "bitmap/bmp_layout.h"
#include "render/hits/band_committer.h"
#include "render/orbit/trace_orbit.h"
#include "render/parallel/worker_thread.h"

namespace nebula {
namespace {

// Every hit of `record` applied one by one, repeats expanded.
void ApplyExpanded(const HitRecord& record, PixelArea& area) {
  HitRecord flat;
  std::size_t next = 0;
  const auto appendRange = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) flat.hits.push_back(record.hits[i]);
  };
  for (const Repeat& repeat : record.repeats) {
    appendRange(next, repeat.at);
    next = repeat.at;
    for (std::uint64_t pass = 0; pass < repeat.passes; ++pass) {
      appendRange(repeat.begin, repeat.begin + repeat.length);
    }
  }
  appendRange(next, record.hits.size());
  ApplyHits(flat, area);
}

// A hit as the tracer makes it: zi = 0 writes the centre column alone. In
// rows from `firstRow` on, `rows` of them (by default all but the edges).
Hit RandomHit(std::int16_t size, std::mt19937& random, int firstRow = 2, int rows = 0) {
  const std::int64_t stride = RowStride(size);
  if (rows <= 0) rows = size - 2;
  const auto row = static_cast<std::int16_t>(
      firstRow + static_cast<int>(random() % static_cast<unsigned>(rows)));
  const auto centre =
      static_cast<std::int16_t>(RoundToInteger16(static_cast<Extended>(size) / 2, Place{}));
  std::int16_t column = centre;
  std::int32_t delta = 0;
  if (random() % 3 != 0) {
    // Near the centre more often, where the pairs are told apart.
    column =
        static_cast<std::int16_t>(random() % 2 == 0 ? centre - 1 + static_cast<int>(random() % 4)
                                                    : 2 + static_cast<int>(random() % static_cast<unsigned>(size - 2)));
    column = std::clamp<std::int16_t>(column, 2, static_cast<std::int16_t>(size - 1));
    delta = MirrorColumn(column, size) - column;
  }
  return Hit{static_cast<std::uint32_t>((row - 1) * stride + column - 1), delta};
}

HitRecord RandomRecord(std::int16_t size, std::mt19937& random) {
  HitRecord record;
  const int stretches = 1 + static_cast<int>(random() % 3);
  for (int s = 0; s < stretches; ++s) {
    const std::size_t first = record.hits.size();
    const int count = 1 + static_cast<int>(random() % 10);
    for (int i = 0; i < count; ++i) record.hits.push_back(RandomHit(size, random));
    if (random() % 2 == 0) {
      const std::size_t begin = first + random() % (record.hits.size() - first);
      const std::size_t length = 1 + random() % (record.hits.size() - begin);
      const std::uint64_t passes = random() % 3 == 0 ? random() % 5 : random() % 400;
      record.repeats.push_back(Repeat{record.hits.size(), begin, length, passes, false});
    }
  }
  return record;
}

TEST(HitFolder, GivesTheBytesOfEveryHitInOrder) {
  // Even, 4k + 1 (a self-mirrored column beside the centre pair) and 4k + 3
  // (the centre column is its own mirror).
  for (const std::int16_t size :
       {std::int16_t{8}, std::int16_t{9}, std::int16_t{11}, std::int16_t{12}}) {
    {
      std::mt19937 random(static_cast<unsigned>(size * 31));
      const auto area = static_cast<std::size_t>(PixelAreaSize(size, size));
      for (int trial = 0; trial < 300; ++trial) {
        PixelArea expected(area);
        PixelArea folded(area);
        HitFolder folder(size);
        // Several chunks, each folded from several records, on one image.
        for (int chunk = 0; chunk < 3; ++chunk) {
          FoldedHits hits;
          for (int r = 0; r < 3; ++r) {
            const HitRecord record = RandomRecord(size, random);
            ApplyExpanded(record, expected);
            folder.Fold(record, hits);
          }
          folder.Finish(hits);
          ApplyFoldedHits(hits, folded);
          ASSERT_EQ(folded.bytes, expected.bytes) << "size " << size << " trial " << trial;
        }
        EXPECT_EQ(folded.dirtyBlocks, expected.dirtyBlocks);
      }
    }
  }
}

// Many pairs in one chunk, each hit several times, in a larger image: the
// sort on the offset takes two rounds.
TEST(HitFolder, KeepsEveryCountOfManyPairs) {
  const std::int16_t size = 400;
  const auto area = static_cast<std::size_t>(PixelAreaSize(size, size));
  for (const auto merging : {HitFolder::Merging::kOnePerPair, HitFolder::Merging::kBlockOrder}) {
    std::mt19937 random(11);
    PixelArea expected(area);
    PixelArea folded(area);
    HitFolder folder(size, merging);
    FoldedHits hits;
    for (int r = 0; r < 4000; ++r) {
      HitRecord record;
      for (int i = 0; i < 10; ++i) record.hits.push_back(RandomHit(size, random));
      ApplyExpanded(record, expected);
      folder.Fold(record, hits);
    }
    folder.Finish(hits);
    EXPECT_GT(hits.counts.size(), 8192u);
    for (std::size_t i = 1; i < hits.counts.size(); ++i) {
      if (merging == HitFolder::Merging::kOnePerPair) {
        ASSERT_LT(hits.counts[i - 1].offset, hits.counts[i].offset);
      } else {
        ASSERT_LE(hits.counts[i - 1].offset >> PixelArea::kBlockShift,
                  hits.counts[i].offset >> PixelArea::kBlockShift);
      }
    }
    ApplyFoldedHits(hits, folded);
    EXPECT_EQ(folded.bytes, expected.bytes);
  }
}

// Runs of chunks applied by a committer's threads taking slices of the
// image: the bytes and the changed blocks of the chunks applied one after
// another, run by run (half of the runs in a band of rows of their own).
void ExpectRunsGiveTheBytesOfChunksInTurn(BandCommitter& committer, PixelArea& shared,
                                          std::int16_t size) {
  std::mt19937 random(23);
  PixelArea expected(shared.bytes.size());
  HitFolder folder(size);
  std::size_t sharedRuns = 0;
  for (int run = 0; run < 12; ++run) {
    std::vector<std::unique_ptr<FoldedHits>> chunks;
    std::size_t counts = 0;
    const int length = 1 + static_cast<int>(random() % 12);
    const int rows = run % 2 == 0 ? size - 2 : 2 + static_cast<int>(random() % 200);
    const int firstRow = 2 + static_cast<int>(random() % static_cast<unsigned>(size - 1 - rows));
    for (int c = 0; c < length; ++c) {
      HitRecord record;
      const int hits = static_cast<int>(random() % 30000);
      for (int i = 0; i < hits; ++i) record.hits.push_back(RandomHit(size, random, firstRow, rows));
      auto& folded = chunks.emplace_back(std::make_unique<FoldedHits>());
      folder.Fold(record, *folded);
      folder.Finish(*folded);
      ApplyFoldedHits(*folded, expected);
      counts += folded->counts.size();
    }
    std::vector<const FoldedHits*> pointers;
    for (const auto& chunk : chunks) pointers.push_back(chunk.get());
    committer.Apply(pointers);
    sharedRuns += counts >= 32768;
    committer.CollectDirtyBlocks();
    EXPECT_EQ(shared.dirtyBlocks, expected.dirtyBlocks) << "run " << run;
    std::fill(shared.dirtyBlocks.begin(), shared.dirtyBlocks.end(), 0);
    std::fill(expected.dirtyBlocks.begin(), expected.dirtyBlocks.end(), 0);
  }
  EXPECT_GT(sharedRuns, 3u);
  EXPECT_EQ(shared.bytes, expected.bytes);
}

TEST(BandCommitter, SharedRunsGiveTheBytesOfChunksInTurn) {
  const std::int16_t size = 700;
  PixelArea shared(static_cast<std::size_t>(PixelAreaSize(size, size)));
  BandCommitter committer(shared, 4);
  ExpectRunsGiveTheBytesOfChunksInTurn(committer, shared, size);
}

// Threads that lend themselves, with no helper of the committer's own, take
// slices with it until released; one more than it has room for, and one
// that comes after the release, return at once.
TEST(BandCommitter, LendingThreadsHelpUntilReleased) {
  const std::int16_t size = 700;
  PixelArea shared(static_cast<std::size_t>(PixelAreaSize(size, size)));
  BandCommitter committer(shared, 1, 3);
  std::vector<WorkerThread> lenders;
  for (int i = 0; i < 4; ++i) lenders.emplace_back([&committer] { committer.Lend(); });
  ExpectRunsGiveTheBytesOfChunksInTurn(committer, shared, size);
  committer.Release();
  for (WorkerThread& lender : lenders) lender.Join();
  committer.Lend();
  committer.Apply({});  // the calling thread alone
}

}  // namespace
}  // namespace nebula
