// BitmapFile: the one owner of the image file, the accumulator of a render.
// Its four operations are the commands "WH" (create a blank image), "RP" (read
// a pixel), "WP" (write a pixel) and "CF" (close). Every byte written is handed
// to the file system before the call returns; nothing is buffered here, so an
// outside viewer always sees every count written so far. Failures are raised
// as run-time errors.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace nebula {

class BitmapFile {
 public:
  BitmapFile() = default;
  ~BitmapFile();  // closes the file, keeping what was written
  BitmapFile(const BitmapFile&) = delete;
  BitmapFile& operator=(const BitmapFile&) = delete;

  // "WH": creates BitmapName + ".bmp" (or empties the file of that name)
  // as a blank Width x Height image and keeps it open.
  void Create(std::string_view BitmapName, std::int16_t Width, std::int16_t Height);
  // "RP": the count of pixel (Column, Row); 0 outside the image or beyond the
  // end of a file cut short.
  float ReadPixel(std::int16_t Width, std::int16_t Height, float Column, float Row);
  // "WP": stores PixelValue, rounded half to even, as the count of the pixel.
  void WritePixel(std::int16_t Width, float Column, float Row, float PixelValue);
  // "CF": closes the file; nothing happens when none is open.
  void Close();

  bool IsOpen() const { return fd_ >= 0; }

  // Writes a run of bytes of the pixel area, starting `start` bytes into it,
  // in file layout (rows of RowStride bytes, padding included).
  void WritePixelArea(std::int64_t start, std::span<const std::uint8_t> bytes);

  // The file name that "WH" opens for BitmapName: ".bmp" appended and "\"
  // taken as a directory separator.
  static std::string FileNameFor(std::string_view BitmapName);

 private:
  int fd_ = -1;  // the open-file slot
};

}  // namespace nebula
