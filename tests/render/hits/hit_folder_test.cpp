// Folded hits against the same hits applied one by one: saturation, repeats,
// the order-dependent centre pair and the self-mirrored column included.
#include "render/hits/hit_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "bitmap/bmp_layout.h"
#include "render/hits/random_hits.h"

namespace nebula {
namespace {

using testing::RandomHit;

// Every hit of `record` applied one by one, repeats expanded.
void ApplyExpanded(const HitRecord& record, PixelArea& area) {
  HitRecord flat;
  flat.hits = testing::Unfolded(record);
  ApplyHits(flat, area);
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

// The hits of an orbit of millions of points on a small image: in block
// order too, a chunk's counts are merged as they grow, so that it holds
// about one per pair instead of one per hit, with the same bytes.
TEST(HitFolder, MergesTheCountsOfAVeryLongOrbit) {
  const std::int16_t size = 64;
  const auto area = static_cast<std::size_t>(PixelAreaSize(size, size));
  std::mt19937 random(17);
  PixelArea expected(area);
  PixelArea folded(area);
  HitFolder folder(size, HitFolder::Merging::kBlockOrder);
  FoldedHits hits;
  constexpr std::size_t kPiece = std::size_t{1} << 15;
  std::size_t most = 0;
  for (int piece = 0; piece < 32; ++piece) {
    HitRecord record;
    for (std::size_t i = 0; i < kPiece; ++i) record.hits.push_back(RandomHit(size, random));
    ApplyExpanded(record, expected);
    folder.Fold(record, hits);
    most = std::max(most, hits.counts.size());
  }
  EXPECT_LE(most, (std::size_t{1} << 18) + kPiece);  // of a million hits
  folder.Finish(hits);
  ApplyFoldedHits(hits, folded);
  EXPECT_EQ(folded.bytes, expected.bytes);
}

}  // namespace
}  // namespace nebula
