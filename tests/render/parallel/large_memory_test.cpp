#include "render/parallel/large_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace nebula {
namespace {

// Mapping pages for writes is done on ranges that start and end anywhere,
// over memory that others fill: it must never change a byte, those of its
// neighbours on the same pages included.
TEST(MapForWritesTest, LeavesEveryByteAsItWas) {
  std::vector<std::uint8_t> bytes(5 * 4096 + 123);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
  const std::vector<std::uint8_t> before = bytes;
  MapForWrites(bytes.data() + 1000, 3 * 4096 + 77);
  MapForWrites(bytes.data() + 4096, 4096);
  MapForWrites(bytes.data() + 17, 0);
  EXPECT_EQ(bytes, before);
}

TEST(MapForWritesTest, KeepsFreshPagesZeroedAndWritable) {
  constexpr std::size_t kBytes = (std::size_t{5} << 20) + 333;
  const ZeroedPages pages(kBytes);
  std::uint8_t* const data = pages.data();
  MapForWrites(data + (1 << 20) + 5, kBytes - (1 << 20) - 5);
  for (std::size_t i = 0; i < kBytes; i += 511) ASSERT_EQ(data[i], 0) << i;
  data[kBytes - 1] = 9;
  data[3 << 20] = 4;
  EXPECT_EQ(data[kBytes - 1], 9);
  EXPECT_EQ(data[3 << 20], 4);
}

}  // namespace
}  // namespace nebula
