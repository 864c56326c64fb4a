// A commit shared by threads taking slices of the image against the same
// chunks applied one after another.
#include "render/parallel/sliced_commit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "bitmap/bmp_layout.h"
#include "render/hits/hit_folder.h"
#include "render/hits/random_hits.h"
#include "render/parallel/worker_thread.h"

namespace nebula {
namespace {

using testing::RandomHit;

// Runs of chunks applied by a committer's threads taking slices of the
// image: the bytes and the changed blocks of the chunks applied one after
// another, run by run (half of the runs in a band of rows of their own).
void ExpectRunsGiveTheBytesOfChunksInTurn(SlicedCommitter& committer, PixelArea& shared,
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

TEST(SlicedCommitter, SharedRunsGiveTheBytesOfChunksInTurn) {
  const std::int16_t size = 700;
  PixelArea shared(static_cast<std::size_t>(PixelAreaSize(size, size)));
  SlicedCommitter committer(shared, 4);
  ExpectRunsGiveTheBytesOfChunksInTurn(committer, shared, size);
}

// Threads that lend themselves, with no helper of the committer's own, take
// slices with it until released; one more than it has room for, and one
// that comes after the release, return at once.
TEST(SlicedCommitter, LendingThreadsHelpUntilReleased) {
  const std::int16_t size = 700;
  PixelArea shared(static_cast<std::size_t>(PixelAreaSize(size, size)));
  SlicedCommitter committer(shared, 1, 3);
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
