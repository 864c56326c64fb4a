#include "bitmap/bitmap_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstddef>

#include "bitmap/bitmap_places.h"
#include "bitmap/bmp_layout.h"
#include "console/break_flag.h"
#include "console/runtime_error.h"
#include "console/system_errors.h"

namespace nebula {

namespace {

// Creation writes the zero rows in blocks of this size; only the bytes that
// result are observable, not the number of writes.
constexpr std::size_t kZeroBlockSize = 64 * 1024;
const std::array<std::uint8_t, kZeroBlockSize> kZeroBlock{};

// Writes all of `bytes` at `offset`. A write that stores nothing more means the
// disk is full: the file is closed (the slot emptied) before the report.
void WriteAt(int& fd, std::int64_t offset, const std::uint8_t* bytes, std::size_t size,
             Place where) {
  while (size > 0) {
    const ssize_t written = ::pwrite(fd, bytes, size, static_cast<off_t>(offset));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      const ErrorCode error = TransferFailure(written < 0 ? errno : ENOSPC);
      if (error == ErrorCode::DiskFull) {
        ::close(fd);
        fd = -1;
      }
      RaiseRuntimeError(error, where);
    }
    bytes += written;
    size -= static_cast<std::size_t>(written);
    offset += written;
  }
}

// Zeroes [offset, offset + size) of a new file at once where the file system
// can reserve the blocks, which then read as zeros: writing them takes far
// longer. False where it cannot or refuses (a full disk, a size limit), and
// the zeros are written, with their failure reported.
bool ReserveZeros(int fd, std::int64_t offset, std::int64_t size) {
#if defined(__linux__)
  int result;
  do {
    result = ::fallocate(fd, 0, static_cast<off_t>(offset), static_cast<off_t>(size));
  } while (result != 0 && errno == EINTR);
  return result == 0;
#else
  return false;
#endif
}

// Reals that name pixels or counts are whole numbers; any fraction rounds to
// nearest, a half to the even neighbour.
std::int64_t WholeNumber(float value) {
  return static_cast<std::int64_t>(std::nearbyint(value));
}

}  // namespace

BitmapFile::~BitmapFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::string BitmapFile::FileNameFor(std::string_view BitmapName) {
  std::string name(BitmapName);
  for (char& c : name) {
    if (c == '\\') c = '/';
  }
  name += ".bmp";
  return name;
}

void BitmapFile::Create(std::string_view BitmapName, std::int16_t Width, std::int16_t Height) {
  if (IsOpen()) RaiseRuntimeError(ErrorCode::FileAlreadyOpen, places::kBitmapAlreadyOpen);
  const std::string name = FileNameFor(BitmapName);
  if (name.find('\0') != std::string::npos) {
    RaiseRuntimeError(ErrorCode::BadFileName, places::kBitmapOpen);
  }

  // Emptied on opening, so the new image replaces a longer old file whole:
  // an old tail behind the new end makes viewers refuse the file. No lock
  // of any kind, so a viewer may read the file while it grows.
  int fd;
  do {
    fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) RaiseRuntimeError(OpenFailure(errno), places::kBitmapOpen);
  fd_ = fd;

  const auto header = HeaderBytes(Width, Height);
  WriteAt(fd_, 0, header.data(), header.size(), places::kBitmapCreateWrite);
  const auto palette = PaletteBytes();
  WriteAt(fd_, kHeaderSize, palette.data(), palette.size(), places::kBitmapCreateWrite);

  // A break honoured here leaves a file shorter than its header says; the slot
  // keeps it, so the way out still closes it.
  std::int64_t offset = kPixelAreaOffset;
  std::int64_t remaining = PixelAreaSize(Width, Height);
  CheckBreak();
  if (remaining > 0 && ReserveZeros(fd_, offset, remaining)) remaining = 0;
  while (remaining > 0) {
    CheckBreak();
    const auto size = static_cast<std::size_t>(std::min<std::int64_t>(remaining, kZeroBlockSize));
    WriteAt(fd_, offset, kZeroBlock.data(), size, places::kBitmapCreateWrite);
    offset += static_cast<std::int64_t>(size);
    remaining -= static_cast<std::int64_t>(size);
  }
}

float BitmapFile::ReadPixel(std::int16_t Width, std::int16_t Height, float Column, float Row) {
  // Outside the image the file is not touched (written so that NaN is outside).
  if (!(Column >= 1 && Column <= Width && Row >= 1 && Row <= Height)) return 0;
  if (!IsOpen()) RaiseRuntimeError(ErrorCode::BadFileNameOrNumber, places::kBitmapReadNotOpen);

  const std::int64_t offset = PixelOffset(Width, WholeNumber(Column), WholeNumber(Row));
  std::uint8_t byte = 0;
  ssize_t got;
  do {
    got = ::pread(fd_, &byte, 1, static_cast<off_t>(offset));
  } while (got < 0 && errno == EINTR);
  if (got < 0) RaiseRuntimeError(TransferFailure(errno), places::kBitmapRead);
  // got == 0: the file ends before the pixel (cut short elsewhere); reads as 0.
  return got == 1 ? static_cast<float>(byte) : 0.0f;
}

void BitmapFile::WritePixel(std::int16_t Width, float Column, float Row, float PixelValue) {
  const float value = std::nearbyint(PixelValue);
  if (!(value >= -32768 && value <= 32767)) {
    RaiseRuntimeError(ErrorCode::Overflow, places::kBitmapWriteValue);
  }
  if (value < 0 || value > 255) {
    RaiseRuntimeError(ErrorCode::IllegalFunctionCall, places::kBitmapWriteValue);
  }
  if (!IsOpen()) RaiseRuntimeError(ErrorCode::BadFileNameOrNumber, places::kBitmapWriteNotOpen);

  // The callers never name a pixel outside the image; such a write would land
  // in the header, the padding or another row, so it is refused.
  const float column = std::nearbyint(Column);
  const float row = std::nearbyint(Row);
  if (!(column >= 1 && column <= Width && row >= 1 && row <= 32767)) {
    RaiseRuntimeError(ErrorCode::IllegalFunctionCall, places::kBitmapWriteOutside);
  }
  const std::int64_t offset =
      PixelOffset(Width, static_cast<std::int64_t>(column), static_cast<std::int64_t>(row));
  const auto byte = static_cast<std::uint8_t>(value);
  WriteAt(fd_, offset, &byte, 1, places::kBitmapWrite);
}

void BitmapFile::Close() {
  if (!IsOpen()) return;
  const int fd = fd_;
  fd_ = -1;
  // Not retried on EINTR: the descriptor is released whatever close reports.
  if (::close(fd) != 0 && errno != EINTR) {
    RaiseRuntimeError(TransferFailure(errno), places::kBitmapClose);
  }
}

void BitmapFile::WritePixelArea(std::int64_t start, std::span<const std::uint8_t> bytes) {
  if (!IsOpen()) {
    RaiseRuntimeError(ErrorCode::BadFileNameOrNumber, places::kBitmapBlockWriteNotOpen);
  }
  if (start < 0) RaiseRuntimeError(ErrorCode::IllegalFunctionCall, places::kBitmapBlockWrite);
  WriteAt(fd_, kPixelAreaOffset + start, bytes.data(), bytes.size(), places::kBitmapBlockWrite);
}

}  // namespace nebula
