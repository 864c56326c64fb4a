// The replay of recorded hits: a cycle kept as one pass and a count must give
// the bytes of every pass applied in turn, saturation and the order-dependent
// centre pair included; and records joined end to end.
#include "render/hits/hit_record.h"

#include <gtest/gtest.h>

#include <random>

namespace nebula {
namespace {

// Every hit of `record` applied one by one, repeats expanded.
PixelArea Expanded(const HitRecord& record, std::size_t size) {
  HitRecord flat;
  std::size_t next = 0;
  for (const Repeat& repeat : record.repeats) {
    flat.hits.insert(flat.hits.end(), record.hits.begin() + static_cast<std::ptrdiff_t>(next),
                     record.hits.begin() + static_cast<std::ptrdiff_t>(repeat.at));
    next = repeat.at;
    for (std::uint64_t pass = 0; pass < repeat.passes; ++pass) {
      for (std::size_t i = repeat.begin; i < repeat.begin + repeat.length; ++i) {
        flat.hits.push_back(record.hits[i]);
      }
    }
  }
  flat.hits.insert(flat.hits.end(), record.hits.begin() + static_cast<std::ptrdiff_t>(next),
                   record.hits.end());
  PixelArea area(size);
  ApplyHits(flat, area);
  return area;
}

TEST(HitReplay, RepeatsMatchEveryPassAppliedInTurn) {
  // One row of 8 pixels: columns 3 and 5 are the centre pair (a hit alone on 3,
  // or hits on 3 or 5 that copy to the other); columns 1 and 7 a plain pair.
  const std::vector<Hit> kinds = {{2, 0}, {2, 2}, {4, -2}, {0, 6}, {6, -6}};
  std::mt19937 random(5);
  for (int trial = 0; trial < 2000; ++trial) {
    HitRecord record;
    const int count = 1 + static_cast<int>(random() % 12);
    const bool plainOnly = trial % 2 == 0;
    for (int i = 0; i < count; ++i) {
      record.hits.push_back(kinds[plainOnly ? 3 + random() % 2 : random() % kinds.size()]);
    }
    const std::size_t begin = random() % record.hits.size();
    const std::size_t length = 1 + random() % (record.hits.size() - begin);
    const std::uint64_t passes = random() % 600;
    record.repeats.push_back(Repeat{record.hits.size(), begin, length, passes, plainOnly});
    for (std::size_t i = 0; i < random() % 4; ++i) record.hits.push_back(record.hits[begin]);

    PixelArea replayed(8);
    ApplyHits(record, replayed);
    ASSERT_EQ(replayed.bytes, Expanded(record, 8).bytes) << "trial " << trial;
  }
}

// A record appended to another replays as the hits of both one after the
// other: its repeats move with its hits.
TEST(HitReplay, AnAppendedRecordReplaysAfterTheFirst) {
  const std::vector<Hit> kinds = {{2, 0}, {2, 2}, {4, -2}, {0, 6}, {6, -6}};
  std::mt19937 random(9);
  const auto recordOf = [&] {
    HitRecord record;
    const int count = 1 + static_cast<int>(random() % 10);
    for (int i = 0; i < count; ++i) record.hits.push_back(kinds[random() % kinds.size()]);
    const std::size_t begin = random() % record.hits.size();
    const std::size_t length = 1 + random() % (record.hits.size() - begin);
    record.repeats.push_back(Repeat{record.hits.size(), begin, length, random() % 300, false});
    for (std::size_t i = 0; i < random() % 3; ++i) record.hits.push_back(record.hits[begin]);
    return record;
  };
  for (int trial = 0; trial < 500; ++trial) {
    const HitRecord first = recordOf();
    const HitRecord later = recordOf();
    HitRecord both = first;
    AppendRecord(later, both);
    PixelArea inTurn(8);
    ApplyHits(first, inTurn);
    ApplyHits(later, inTurn);
    PixelArea appended(8);
    ApplyHits(both, appended);
    ASSERT_EQ(appended.bytes, inTurn.bytes) << "trial " << trial;
  }
}

TEST(HitReplay, MarksTheBlocksItChanges) {
  HitRecord record;
  record.hits.push_back(Hit{5000, 4000});
  PixelArea area(3 * 4096);
  ApplyHits(record, area);
  EXPECT_EQ(area.dirtyBlocks, (std::vector<std::uint8_t>{0, 1, 1, 0}));
  EXPECT_EQ(area.bytes[5000], 1);
  EXPECT_EQ(area.bytes[9000], 1);
}

}  // namespace
}  // namespace nebula
