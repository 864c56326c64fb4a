// The layout of the image file: an uncompressed bottom-up 8-bit BMP with a
// gray palette and rows padded to a multiple of 4 bytes. Pure arithmetic.
#pragma once

#include <array>
#include <cstdint>

namespace nebula {

inline constexpr std::int64_t kHeaderSize = 54;
inline constexpr std::int64_t kPaletteSize = 1024;
inline constexpr std::int64_t kPixelAreaOffset = kHeaderSize + kPaletteSize;  // 1078

// Zero bytes after each row so that rows start on 4-byte boundaries.
std::int64_t RowPadding(std::int16_t Width);
// Bytes per stored row: the width rounded up to a multiple of 4.
std::int64_t RowStride(std::int16_t Width);
// Bytes of the pixel area; 0 when either size is below 1.
std::int64_t PixelAreaSize(std::int16_t Width, std::int16_t Height);

std::array<std::uint8_t, kHeaderSize> HeaderBytes(std::int16_t Width, std::int16_t Height);
std::array<std::uint8_t, kPaletteSize> PaletteBytes();

// File offset of pixel (Column, Row), both counted from 1; Row 1 is the first
// row stored (the bottom of the picture).
std::int64_t PixelOffset(std::int16_t Width, std::int64_t Column, std::int64_t Row);

}  // namespace nebula
