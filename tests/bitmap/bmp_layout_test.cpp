/*
 * Checks the layout arithmetic and the header and palette bytes of 8-bit BMP images without
 * touching a file. Expected values are written out as literals, because the file tests build their
 * expected images from these same functions and could not notice an error in them. Header tests
 * compare bytes, the size and offset tests compare numbers, and both include sizes below 1.
 */
#include "bitmap/bmp_layout.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace nebula {
namespace {

std::vector<std::uint8_t> AsVector(const std::array<std::uint8_t, kHeaderSize>& bytes) {
  return {bytes.begin(), bytes.end()};
}

TEST(BmpLayoutTest, HeaderOf1024Image) {
  // Numbers are stored low byte first: 36 04 10 00 at offset 2 is 0x00100436 = 1,049,654, the file
  // size. The 0 in the colour count at offset 46 stands for the full 256 colours of an 8-bit
  // image.
  const std::vector<std::uint8_t> expected = {
      0x42, 0x4D, 0x36, 0x04, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x36, 0x04, 0x00, 0x00,
      0x28, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x01, 0x00,
      0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  EXPECT_EQ(AsVector(HeaderBytes(1024, 1024)), expected);
}

TEST(BmpLayoutTest, HeaderOf1001ImageDiffersOnlyInSizes) {
  std::vector<std::uint8_t> expected = AsVector(HeaderBytes(1024, 1024));
  // Overwrites one 4-byte field, so everything not patched must equal the 1024 header already
  // checked above.
  const auto put = [&](std::size_t at, std::array<std::uint8_t, 4> bytes) {
    for (std::size_t i = 0; i < 4; ++i) expected[at + i] = bytes[i];
  };
  put(2, {0x02, 0x5A, 0x0F, 0x00});   // file size 1,006,082
  put(18, {0xE9, 0x03, 0x00, 0x00});  // width 1001
  put(22, {0xE9, 0x03, 0x00, 0x00});  // height 1001
  put(34, {0xCC, 0x55, 0x0F, 0x00});  // pixel area 1,005,004
  EXPECT_EQ(AsVector(HeaderBytes(1001, 1001)), expected);
}

// Sizes below 1 keep their value in the width and height fields (two's
// complement) and describe a file without a pixel area.
TEST(BmpLayoutTest, HeaderOfSizeBelowOne) {
  const auto bytes = HeaderBytes(-2, -2);
  // The ranges are half-open: offsets 2 to 5 hold the file size, which is 1078 here, or 36 04 00
  // 00.
  const std::vector<std::uint8_t> fileSize(bytes.begin() + 2, bytes.begin() + 6);
  const std::vector<std::uint8_t> width(bytes.begin() + 18, bytes.begin() + 22);
  const std::vector<std::uint8_t> height(bytes.begin() + 22, bytes.begin() + 26);
  const std::vector<std::uint8_t> area(bytes.begin() + 34, bytes.begin() + 38);
  EXPECT_EQ(fileSize, (std::vector<std::uint8_t>{0x36, 0x04, 0x00, 0x00}));
  EXPECT_EQ(width, (std::vector<std::uint8_t>{0xFE, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(height, (std::vector<std::uint8_t>{0xFE, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(area, (std::vector<std::uint8_t>{0x00, 0x00, 0x00, 0x00}));
}

struct SizeCase {
  std::int16_t size;
  std::int64_t padding;
  std::int64_t stride;
  std::int64_t area;
  std::int64_t fileSize;
};

TEST(BmpLayoutTest, DerivedSizes) {
  // Padding fills a row up to a multiple of 4. The largest size has a stride of 32768, one more
  // than 16 signed bits can hold. For -1 the remainder by 4 is -1 in C++, which gives a padding of
  // 4 + 1 = 5 and a stride of 4, yet the area stays 0.
  const SizeCase cases[] = {
      {1024, 0, 1024, 1'048'576, 1'049'654},
      {1001, 3, 1004, 1'005'004, 1'006'082},
      {1, 3, 4, 4, 1082},
      {2, 2, 4, 8, 1086},
      {3, 1, 4, 12, 1090},
      {4, 0, 4, 16, 1094},
      {32767, 1, 32768, 1'073'709'056, 1'073'710'134},
      {0, 0, 0, 0, 1078},
      {-1, 5, 4, 0, 1078},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.size);
    EXPECT_EQ(RowPadding(c.size), c.padding);
    EXPECT_EQ(RowStride(c.size), c.stride);
    EXPECT_EQ(PixelAreaSize(c.size, c.size), c.area);
    EXPECT_EQ(kPixelAreaOffset + PixelAreaSize(c.size, c.size), c.fileSize);
  }
}

TEST(BmpLayoutTest, PixelOffsetsIn1001Image) {
  struct OffsetCase {
    std::int64_t column;
    std::int64_t row;
    std::int64_t offset;
  };
  const OffsetCase cases[] = {{1, 1, 1078}, {1001, 1, 2078}, {1, 2, 2082}, {1001, 1001, 1'006'078}};
  for (const OffsetCase& c : cases) {
    EXPECT_EQ(PixelOffset(1001, c.column, c.row), c.offset) << c.column << "," << c.row;
  }
  // The padding of row 1 lies between its last pixel and the first of row 2.
  EXPECT_EQ(PixelOffset(1001, 1002, 1), 2079);
  // 2082 - 2078 - 1 = 3, the padding of a 1001 row.
  EXPECT_EQ(PixelOffset(1001, 1, 2) - PixelOffset(1001, 1001, 1) - 1, 3);
}

TEST(BmpLayoutTest, PaletteIsLinearGrayRamp) {
  const auto palette = PaletteBytes();
  for (std::size_t i = 0; i < 256; ++i) {
    // Entry i takes four bytes from 4 * i, so entry 200 is at 800 to 803. The three colour bytes
    // are equal and the fourth is 0, so a stored pixel value is its own gray level.
    const std::array<std::uint8_t, 4> entry = {palette[4 * i], palette[4 * i + 1],
                                               palette[4 * i + 2], palette[4 * i + 3]};
    const auto gray = static_cast<std::uint8_t>(i);
    EXPECT_EQ(entry, (std::array<std::uint8_t, 4>{gray, gray, gray, 0})) << i;
  }
}

}  // namespace
}  // namespace nebula
