#include "bitmap/bmp_layout.h"

#include <cstddef>

namespace nebula {

namespace {

void PutLittleEndian(std::array<std::uint8_t, kHeaderSize>& bytes, std::size_t offset,
                     std::uint32_t value, int length) {
  for (int i = 0; i < length; ++i) {
    bytes[offset + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

// A 4-byte field holds its value as 32-bit two's complement.
std::uint32_t TwosComplement(std::int64_t value) {
  return static_cast<std::uint32_t>(static_cast<std::int32_t>(value));
}

}  // namespace

// The remainder keeps the sign of the width, as integer division does; only
// positive widths ever reach a pixel.
std::int64_t RowPadding(std::int16_t Width) {
  const std::int64_t remainder = Width % 4;
  return remainder == 0 ? 0 : 4 - remainder;
}

std::int64_t RowStride(std::int16_t Width) {
  return Width + RowPadding(Width);
}

// A file with a size below 1 has no pixel rows; its header says so with a pixel
// area of 0 bytes and a file of exactly header and palette.
std::int64_t PixelAreaSize(std::int16_t Width, std::int16_t Height) {
  if (Width < 1 || Height < 1) return 0;
  return RowStride(Width) * Height;
}

std::array<std::uint8_t, kHeaderSize> HeaderBytes(std::int16_t Width, std::int16_t Height) {
  const std::int64_t area = PixelAreaSize(Width, Height);
  std::array<std::uint8_t, kHeaderSize> bytes{};
  bytes[0] = 'B';
  bytes[1] = 'M';
  PutLittleEndian(bytes, 2, TwosComplement(kPixelAreaOffset + area), 4);
  PutLittleEndian(bytes, 10, TwosComplement(kPixelAreaOffset), 4);
  PutLittleEndian(bytes, 14, 40, 4);  // size of the information header
  PutLittleEndian(bytes, 18, TwosComplement(Width), 4);
  PutLittleEndian(bytes, 22, TwosComplement(Height), 4);
  PutLittleEndian(bytes, 26, 1, 2);  // colour planes
  PutLittleEndian(bytes, 28, 8, 2);  // bits per pixel
  PutLittleEndian(bytes, 34, TwosComplement(area), 4);
  // Compression, resolutions and colour counts stay 0.
  return bytes;
}

std::array<std::uint8_t, kPaletteSize> PaletteBytes() {
  std::array<std::uint8_t, kPaletteSize> bytes{};
  for (std::size_t i = 0; i < 256; ++i) {
    const auto gray = static_cast<std::uint8_t>(i);
    bytes[4 * i] = gray;      // blue
    bytes[4 * i + 1] = gray;  // green
    bytes[4 * i + 2] = gray;  // red; the fourth byte stays 0
  }
  return bytes;
}

std::int64_t PixelOffset(std::int16_t Width, std::int64_t Column, std::int64_t Row) {
  return kPixelAreaOffset + (Row - 1) * RowStride(Width) + (Column - 1);
}

}  // namespace nebula
