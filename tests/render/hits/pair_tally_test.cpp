// Tallied hits against the same hits applied one by one: any slicing of the
// image, saturation, and pixels that already hold counts.
#include "render/hits/pair_tally.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <thread>
#include <vector>

#include "bitmap/bmp_layout.h"
#include "render/hits/pixel_mapping.h"

namespace nebula {
namespace {

// A hit as the tracer makes it, away from the centre pair.
Hit RandomHit(std::int16_t size, std::mt19937& random) {
  const CentrePair centre(size);
  const std::int64_t stride = RowStride(size);
  for (;;) {
    const auto row = static_cast<std::int16_t>(2 + random() % static_cast<unsigned>(size - 2));
    const auto column = static_cast<std::int16_t>(2 + random() % static_cast<unsigned>(size - 2));
    if (centre.HoldsColumn(column)) continue;
    return Hit{static_cast<std::uint32_t>((row - 1) * stride + column - 1),
               MirrorColumn(column, size) - column};
  }
}

TEST(PairTally, AddsToTheImageWhatTheHitsWouldInAnySlicing) {
  // Even, 4k + 1 and 4k + 3 sizes; one with rows longer than a block.
  for (const std::int16_t size :
       {std::int16_t{8}, std::int16_t{9}, std::int16_t{11}, std::int16_t{12}, std::int16_t{4100}}) {
    SCOPED_TRACE(size);
    std::mt19937 random(static_cast<unsigned>(size));
    const auto area = static_cast<std::size_t>(PixelAreaSize(size, size));
    PixelArea expected(area);
    PixelArea tallied(area);
    PairTally tally(size);
    for (int round = 0; round < 4; ++round) {
      HitRecord hits;
      const int count = size > 100 ? 20000 : 300;
      for (int i = 0; i < count; ++i) {
        const Hit hit = RandomHit(size, random);
        // Now and then many hits on one pair at once, saturating it.
        const std::uint64_t times = random() % 50 == 0 ? random() % 600 : 1;
        for (std::uint64_t t = 0; t < times; ++t) hits.hits.push_back(hit);
        tally.Add(hit, times);
      }
      ApplyHits(hits, expected);
      // Slices with random ends, the last first; each changes only its own
      // bytes, as the threads that share them out need.
      std::vector<std::size_t> ends{0, area};
      for (int i = 0; i < 5; ++i) ends.push_back(random() % (area + 1));
      std::sort(ends.begin(), ends.end());
      for (std::size_t i = ends.size() - 1; i > 0; --i) {
        const std::vector<std::uint8_t> before = tallied.bytes;
        tally.MoveInto(ends[i - 1], ends[i], tallied.bytes.data(), tallied.dirtyBlocks);
        const auto from = static_cast<std::ptrdiff_t>(ends[i - 1]);
        const auto to = static_cast<std::ptrdiff_t>(ends[i]);
        ASSERT_TRUE(std::equal(before.begin(), before.begin() + from, tallied.bytes.begin()));
        ASSERT_TRUE(std::equal(before.begin() + to, before.end(), tallied.bytes.begin() + to));
      }
      CopyToMirrors(size, tallied);
      ASSERT_TRUE(tallied.bytes == expected.bytes) << "round " << round;
      // Every changed block is marked.
      for (std::size_t at = 0; at < area; ++at) {
        if (expected.bytes[at] != 0) {
          ASSERT_EQ(tallied.dirtyBlocks[at >> PixelArea::kBlockShift], 1) << at;
        }
      }
    }
  }
}

TEST(PairTally, KeysMatchTheHitsOfTheirPixels) {
  for (const std::int16_t size : {std::int16_t{9}, std::int16_t{12}}) {
    PairTally byKey(size);
    PairTally byHit(size);
    const PairKeyMapping mapping = PairTally::MappingFor(size, 1.5f);
    const std::int64_t stride = RowStride(size);
    PixelArea fromKeys(static_cast<std::size_t>(PixelAreaSize(size, size)));
    PixelArea fromHits(fromKeys.bytes.size());
    for (std::int32_t row = 2; row < size; ++row) {
      for (std::int32_t column = 2; column < size; ++column) {
        if (column == mapping.centreColumn || column == mapping.centreMirror) continue;
        byKey.Add(byKey.KeyOf(column, row));
        byHit.Add(Hit{static_cast<std::uint32_t>((row - 1) * stride + column - 1),
                      MirrorColumn(static_cast<std::int16_t>(column), size) - column},
                  1);
      }
    }
    byKey.MoveInto(0, fromKeys.bytes.size(), fromKeys.bytes.data(), fromKeys.dirtyBlocks);
    byHit.MoveInto(0, fromHits.bytes.size(), fromHits.bytes.data(), fromHits.dirtyBlocks);
    EXPECT_TRUE(fromKeys.bytes == fromHits.bytes) << size;
  }
}

// Keys in runs, as an orbit closing in on a fixed point makes them, broken
// by keys of no pair and by unsure ones, some runs long enough to saturate:
// AddAll gives the counts of adding them one at a time, own or shared.
TEST(PairTally, RunsOfOneKeyCountLikeSingleAdds) {
  constexpr std::int16_t kSize = 20;
  std::mt19937 random(4);
  const PairTally keyed(kSize);
  std::vector<std::uint32_t> keys;
  for (int run = 0; run < 100; ++run) {
    const std::uint32_t key = keyed.KeyOf(static_cast<std::int32_t>(2 + random() % 16),
                                          static_cast<std::int32_t>(2 + random() % 9));
    const auto length =
        static_cast<std::uint32_t>(random() % 5 == 0 ? random() % 400 : 1 + random() % 4);
    for (std::uint32_t k = 0; k < length; ++k) {
      keys.push_back(random() % 7 == 0 ? (random() % 2 == 0 ? kNoPair : kPairUnsure) : key);
    }
  }
  const auto area = static_cast<std::size_t>(PixelAreaSize(kSize, kSize));
  PixelArea oneByOne(area);
  PairTally single(kSize);
  for (const std::uint32_t key : keys) {
    if (key < kPairUnsure) single.Add(key);
  }
  single.MoveInto(0, area, oneByOne.bytes.data(), oneByOne.dirtyBlocks);
  for (const auto sharing : {PairTally::Sharing::kOwn, PairTally::Sharing::kShared}) {
    PairTally tally(kSize, sharing);
    // In pieces, so that runs go on over a piece's end.
    for (std::size_t from = 0; from < keys.size(); from += 97) {
      tally.AddAll(keys.data() + from, std::min<std::size_t>(97, keys.size() - from));
    }
    PixelArea all(area);
    tally.MoveInto(0, area, all.bytes.data(), all.dirtyBlocks);
    EXPECT_TRUE(all.bytes == oneByOne.bytes);
  }
  EXPECT_GT(std::count(oneByOne.bytes.begin(), oneByOne.bytes.end(), 255), 0);
  EXPECT_GT(std::count_if(oneByOne.bytes.begin(), oneByOne.bytes.end(),
                          [](std::uint8_t count) { return count > 0 && count < 255; }),
            0);
}

// Threads adding to one shared tally at once, on few pairs so that they
// meet on the same counts all the time: no add is lost, and counts stop at
// 255 whatever the order. The same adds, one thread after another, in a
// tally of its own give the counts to expect.
TEST(PairTally, SharedAddsFromManyThreadsLoseNone) {
  constexpr std::int16_t kSize = 40;
  constexpr int kThreads = 6;
  std::vector<std::vector<std::uint32_t>> keys(kThreads);
  std::mt19937 random(11);
  const PairTally keyed(kSize);
  for (auto& mine : keys) {
    for (int i = 0; i < 20000; ++i) {
      // Most on a few pairs of one cache line; counts below 255 elsewhere.
      const bool crowded = random() % 4 != 0;
      const auto column = static_cast<std::int32_t>(crowded ? 2 + random() % 8 : 2 + random() % 17);
      const auto row = static_cast<std::int32_t>(crowded ? 5 : 6 + random() % 30);
      mine.push_back(keyed.KeyOf(column, row));
    }
  }
  // One at a time, several at once and all together.
  const auto addAll = [](PairTally& tally, const std::vector<std::uint32_t>& mine) {
    const std::size_t third = mine.size() / 3;
    for (std::size_t i = 0; i < third; ++i) tally.Add(mine[i]);
    for (std::size_t i = third; i < 2 * third; i += 2) tally.Add(mine[i], 2);
    tally.AddAll(mine.data() + 2 * third, mine.size() - 2 * third);
  };
  PairTally shared(kSize, PairTally::Sharing::kShared);
  PairTally own(kSize);
  std::vector<std::thread> threads;
  for (const auto& mine : keys) threads.emplace_back([&] { addAll(shared, mine); });
  for (std::thread& thread : threads) thread.join();
  for (const auto& mine : keys) addAll(own, mine);
  const auto area = static_cast<std::size_t>(PixelAreaSize(kSize, kSize));
  PixelArea fromShared(area);
  PixelArea fromOwn(area);
  shared.MoveInto(0, area, fromShared.bytes.data(), fromShared.dirtyBlocks);
  own.MoveInto(0, area, fromOwn.bytes.data(), fromOwn.dirtyBlocks);
  EXPECT_TRUE(fromShared.bytes == fromOwn.bytes);
  const auto below = std::count_if(fromOwn.bytes.begin(), fromOwn.bytes.end(),
                                   [](std::uint8_t count) { return count > 0 && count < 255; });
  EXPECT_GT(below, 100);  // not everything saturated
  EXPECT_GT(std::count(fromOwn.bytes.begin(), fromOwn.bytes.end(), 255), 4);
}

}  // namespace
}  // namespace nebula
