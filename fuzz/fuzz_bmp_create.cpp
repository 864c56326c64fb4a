// "WH" for any size from -64 to 600 in each direction, then pixel writes and
// reads at the positions the input names: the file is exactly as long as its
// header says, the header fields agree with each other, the palette is the gray
// ramp, and pixels land where they are read back, padding left at 0.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "bitmap/bitmap_file.h"
#include "bitmap/bmp_layout.h"
#include "fuzz/check.h"

namespace {

// A temporary directory for the image, removed when the run ends.
class TempDirectory {
 public:
  TempDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "nebula-fuzz-XXXXXX").string();
    FUZZ_CHECK(mkdtemp(pattern.data()) != nullptr, "no temporary directory");
    path_ = pattern;
  }
  ~TempDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

const std::string& Directory() {
  static const TempDirectory directory;
  return directory.Path();
}

std::vector<std::uint8_t> ReadAll(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  const int fd = open(path.c_str(), O_RDONLY);
  FUZZ_CHECK(fd >= 0, "cannot read %s back", path.c_str());
  std::uint8_t buffer[65536];
  for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) {
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
  close(fd);
  return bytes;
}

std::int64_t Field(const std::vector<std::uint8_t>& bytes, std::size_t offset, int length) {
  std::uint32_t value = 0;
  for (int i = length - 1; i >= 0; --i) value = (value << 8) | bytes[offset + std::size_t(i)];
  return length == 4 ? static_cast<std::int32_t>(value) : static_cast<std::int64_t>(value);
}

std::int16_t Size(std::uint8_t low, std::uint8_t high) {
  return static_cast<std::int16_t>((low | (high << 8)) % 665 - 64);  // -64 .. 600
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const std::int16_t width = Size(data[0], data[1]);
  const std::int16_t height = Size(data[2], data[3]);
  const std::string name = Directory() + "/image";
  // Creation replaces an old file whole: an odd-sized input creates over the
  // previous image, an even one starts afresh.
  if (size % 2 == 0) std::filesystem::remove(name + ".bmp");
  const std::vector<std::uint8_t> old =
      std::filesystem::exists(name + ".bmp") ? ReadAll(name + ".bmp") : std::vector<std::uint8_t>{};

  nebula::BitmapFile file;
  file.Create(name, width, height);
  // The rest of the input: pixels (column, row, value), each written and read back.
  const bool hasPixels = width >= 1 && height >= 1;
  std::vector<std::int64_t> written;
  for (std::size_t i = 4; hasPixels && i + 4 < size && written.size() < 64; i += 5) {
    const int column = 1 + ((data[i] | (data[i + 1] << 8)) % width);
    const int row = 1 + ((data[i + 2] | (data[i + 3] << 8)) % height);
    const float value = data[i + 4];
    file.WritePixel(width, static_cast<float>(column), static_cast<float>(row), value);
    const float back =
        file.ReadPixel(width, height, static_cast<float>(column), static_cast<float>(row));
    FUZZ_CHECK(back == value, "pixel (%d, %d) wrote %g, read %g", column, row,
               static_cast<double>(value), static_cast<double>(back));
    written.push_back(nebula::PixelOffset(width, column, row));
  }
  // Outside the image every read is 0.
  FUZZ_CHECK(file.ReadPixel(width, height, 0, 1) == 0 && file.ReadPixel(width, height, 1, 0) == 0 &&
                 file.ReadPixel(width, height, float(width) + 1, 1) == 0 &&
                 file.ReadPixel(width, height, 1, float(height) + 1) == 0,
             "a read outside the image gave a count");
  file.Close();

  std::vector<std::uint8_t> bytes = ReadAll(name + ".bmp");
  const std::int64_t area = hasPixels ? nebula::RowStride(width) * height : 0;
  const auto length = static_cast<std::size_t>(1078 + area);
  FUZZ_CHECK(bytes.size() == length, "%zu bytes for %d x %d over %zu", bytes.size(), width,
             height, old.size());
  FUZZ_CHECK(bytes[0] == 'B' && bytes[1] == 'M', "signature");
  FUZZ_CHECK(Field(bytes, 2, 4) == static_cast<std::int64_t>(length), "file size field");
  FUZZ_CHECK(Field(bytes, 6, 4) == 0 && Field(bytes, 10, 4) == 1078 && Field(bytes, 14, 4) == 40,
             "fixed fields");
  FUZZ_CHECK(Field(bytes, 18, 4) == width && Field(bytes, 22, 4) == height, "size fields");
  FUZZ_CHECK(Field(bytes, 26, 2) == 1 && Field(bytes, 28, 2) == 8 && Field(bytes, 30, 4) == 0,
             "planes, depth, compression");
  FUZZ_CHECK(Field(bytes, 34, 4) == area, "pixel area field %lld, expected %lld",
             static_cast<long long>(Field(bytes, 34, 4)), static_cast<long long>(area));
  for (std::size_t offset = 38; offset < 54; ++offset) FUZZ_CHECK(bytes[offset] == 0, "tail");
  for (std::size_t i = 0; i < 256; ++i) {
    const std::uint8_t* entry = &bytes[54 + 4 * i];
    FUZZ_CHECK(entry[0] == i && entry[1] == i && entry[2] == i && entry[3] == 0, "palette %zu", i);
  }
  // Every byte not written as a pixel is 0, the padding above all.
  std::vector<bool> touched(bytes.size(), false);
  for (const std::int64_t offset : written) touched[static_cast<std::size_t>(offset)] = true;
  for (std::size_t offset = 1078; offset < bytes.size(); ++offset) {
    FUZZ_CHECK(touched[offset] || bytes[offset] == 0, "byte %zu not blank", offset);
  }
  if (hasPixels) {
    const std::int64_t stride = nebula::RowStride(width);
    FUZZ_CHECK(stride % 4 == 0 && stride >= width && stride < width + 4, "stride %lld",
               static_cast<long long>(stride));
  }
  return 0;
}
