/*
 * Runs BitmapFile against real files and compares what lands on disk with bytes worked out from
 * the layout functions or given as literals. The fixture gives each test a fresh directory and one
 * closed BitmapFile; a test creates an image, writes or reads pixels, and looks at the file
 * through a separate stream, so state held inside the object cannot hide a missing write. Failures
 * are caught as error codes by ErrorOf. Tests that lower process limits do so in a forked child
 * with its own BitmapFile, whose exit status carries the result back.
 */
#include "bitmap/bitmap_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "bitmap/bmp_layout.h"
#include "bitmap/file_fixture.h"
#include "console/runtime_error.h"

namespace nebula {
namespace {

using testing::ErrorOf;
using testing::ExitStatusInChild;
using testing::FileBytes;
using testing::TempDir;
using testing::WriteFileBytes;

// The complete bytes of a blank Width x Height image.
std::vector<std::uint8_t> BlankImage(std::int16_t Width, std::int16_t Height) {
  const auto header = HeaderBytes(Width, Height);
  const auto palette = PaletteBytes();
  // An 8 x 8 image takes 1078 + 64 = 1142 bytes. For sizes below 1 the pixel area is 0, which
  // still leaves the 1078 bytes that the two copies below fill: 54 of header and 1024 of palette.
  std::vector<std::uint8_t> bytes(
      static_cast<std::size_t>(kPixelAreaOffset + PixelAreaSize(Width, Height)), 0);
  std::copy(header.begin(), header.end(), bytes.begin());
  std::copy(palette.begin(), palette.end(), bytes.begin() + kHeaderSize);
  return bytes;
}

class BitmapFileTest : public ::testing::Test {
 protected:
  // Create takes the name without its extension and adds ".bmp" itself, so tests pass Name() to
  // Create and FileOf() to anything that touches the file directly.
  std::string Name(const std::string& name = "img") const { return dir_ / name; }
  std::string FileOf(const std::string& name = "img") const { return Name(name) + ".bmp"; }
  // Reads the whole file afresh on every call, so it sees only what has reached the file. An
  // offset past the end makes at() throw, which fails the test instead of reading out of bounds.
  std::uint8_t ByteAt(std::int64_t offset) const {
    return FileBytes(FileOf()).at(static_cast<std::size_t>(offset));
  }

  // Declared before bitmap_ because members are destroyed in reverse order: the bitmap goes first,
  // then the directory with its files is removed.
  TempDir dir_;
  BitmapFile bitmap_;
};

TEST_F(BitmapFileTest, CreatesCompleteBlankImageAndKeepsItOpen) {
  // The sizes cover each possible row padding: 1024 needs 0 bytes, 3 needs 1, 2 needs 2, and 1001
  // and 1 need 3.
  for (const std::int16_t size : std::initializer_list<std::int16_t>{1001, 1024, 1, 2, 3}) {
    SCOPED_TRACE(size);
    const std::string name = "img" + std::to_string(size);
    bitmap_.Create(Name(name), size, size);
    EXPECT_TRUE(bitmap_.IsOpen());
    // Compared before Close, so Create itself must have put the complete image into the file.
    EXPECT_EQ(FileBytes(FileOf(name)), BlankImage(size, size));
    bitmap_.Close();
    EXPECT_FALSE(bitmap_.IsOpen());
  }
}

TEST_F(BitmapFileTest, ReadsAndWritesPixelsAtTheirOffsets) {
  bitmap_.Create(Name(), 1001, 1001);
  EXPECT_EQ(bitmap_.ReadPixel(1001, 1001, 500, 500), 0.0f);  // untouched

  struct Pixel {
    float column;
    float row;
    std::int64_t offset;
    float value;
  };
  // The offset is 1078 + (row - 1) * 1004 + (column - 1), where 1004 is 1001 rounded up to a
  // multiple of 4. For (1001, 1001) that is 1078 + 1,004,000 + 1000 = 1,006,078.
  const Pixel pixels[] = {
      {1, 1, 1078, 11}, {1001, 1, 2078, 22}, {1, 2, 2082, 33}, {1001, 1001, 1'006'078, 44}};
  // All pixels are written before the first is checked, so a write that spilled onto another pixel
  // would show.
  for (const Pixel& p : pixels) bitmap_.WritePixel(1001, p.column, p.row, p.value);
  for (const Pixel& p : pixels) {
    SCOPED_TRACE(p.offset);
    EXPECT_EQ(ByteAt(p.offset), p.value);
    EXPECT_EQ(bitmap_.ReadPixel(1001, 1001, p.column, p.row), p.value);
  }
  // Nothing is cached: a byte changed by another program is read back as it is.
  {
    // Opening for both input and output keeps the existing contents; output alone would truncate
    // the file. The enclosing block closes the stream, and so flushes the byte, before ReadPixel
    // runs.
    std::fstream other(FileOf(), std::ios::binary | std::ios::in | std::ios::out);
    other.seekp(1078);
    // 200 does not fit a signed char, so reading back 200 rather than -56 also shows that pixels
    // are taken as unsigned bytes.
    other.put(static_cast<char>(200));
  }
  EXPECT_EQ(bitmap_.ReadPixel(1001, 1001, 1, 1), 200.0f);
}

TEST_F(BitmapFileTest, PaddingStaysZeroThroughPixelWrites) {
  bitmap_.Create(Name(), 1001, 1001);
  for (float row : {1.0f, 2.0f, 500.0f, 1001.0f}) {
    // Fills the row up to column 1001, the last byte before the padding. A float counts these
    // whole numbers exactly.
    for (float column = 1; column <= 1001; ++column) bitmap_.WritePixel(1001, column, row, 255);
  }
  const std::vector<std::uint8_t> bytes = FileBytes(FileOf());
  // Must stop the test on a mismatch, because the indexing below is unchecked.
  ASSERT_EQ(bytes.size(), 1'006'082u);
  for (std::int64_t row = 1; row <= 1001; ++row) {
    for (std::int64_t pad = 1002; pad <= 1004; ++pad) {
      // Columns 1002 to 1004 stand for the padding bytes; in row 1 they are offsets 2079 to 2081.
      ASSERT_EQ(bytes[static_cast<std::size_t>(PixelOffset(1001, pad, row))], 0)
          << "row " << row << " padding byte " << pad - 1001;
    }
  }
  EXPECT_EQ(bytes[2078], 255);  // pixel (1001, 1) beside the padding
  EXPECT_EQ(bytes[2082], 255);  // pixel (1, 2)
}

TEST_F(BitmapFileTest, ReadOutsideTheImageGivesZeroAndReadsNothing) {
  // Covers both sides of each bound. The fractions are outside whether compared as they are or
  // rounded half to even first: 0.5 gives 0 and 1001.5 gives 1002. NaN compares false with
  // everything, so a check written as "refuse if below or above" would let it through.
  const float outside[][2] = {
      {0, 1},    {1, 0},       {1002, 1},
      {1, 1002}, {-1, 5},      {5, -32768},
      {0.5f, 1}, {1, 1001.5f}, {std::numeric_limits<float>::quiet_NaN(), 1}};
  // With no file open a read would fail: a result of 0 shows nothing was read.
  for (const auto& p : outside) {
    // The range check therefore has to come before the check for an open file, which would raise
    // BadFileNameOrNumber.
    EXPECT_EQ(bitmap_.ReadPixel(1001, 1001, p[0], p[1]), 0.0f) << p[0] << "," << p[1];
  }
  bitmap_.Create(Name(), 1001, 1001);
  bitmap_.WritePixel(1001, 1001, 1, 7);  // its padding neighbour must still read as outside
  for (const auto& p : outside) EXPECT_EQ(bitmap_.ReadPixel(1001, 1001, p[0], p[1]), 0.0f);
}

TEST_F(BitmapFileTest, ReadBeyondTheEndOfACutShortFileGivesZero) {
  bitmap_.Create(Name(), 16, 16);
  bitmap_.WritePixel(16, 3, 1, 9);
  // Both pixels get a value other than 0, so the later 0 for row 16 can only come from the cut and
  // not from a blank image.
  bitmap_.WritePixel(16, 3, 16, 9);
  // Cuts the file while bitmap_ has it open. The new length is 1078 + 7 * 16 = 1190 bytes, which
  // keeps rows 1 to 7 whole and makes (1, 8) the first pixel missing.
  std::filesystem::resize_file(FileOf(), static_cast<std::uintmax_t>(PixelOffset(16, 1, 8)));
  EXPECT_EQ(bitmap_.ReadPixel(16, 16, 3, 1), 9.0f);
  EXPECT_EQ(bitmap_.ReadPixel(16, 16, 3, 16), 0.0f);
  EXPECT_EQ(bitmap_.ReadPixel(16, 16, 1, 8), 0.0f);  // the first byte past the end
}

TEST_F(BitmapFileTest, WriteRoundsHalfToEven) {
  struct Case {
    float value;
    std::uint8_t stored;
  };
  // Ties go to the even neighbour: 1.5 and 2.5 both give 2, and 254.5 gives 254 while 254.51 gives
  // 255. -0.5 rounds to 0 and is therefore still in range.
  const Case cases[] = {{255, 0xFF},   {0.5f, 0},  {1.5f, 2},  {2.5f, 2},      {3.5f, 4},
                        {254.5f, 254}, {0.49f, 0}, {-0.5f, 0}, {254.51f, 255}, {17, 17}};
  bitmap_.Create(Name(), 8, 8);
  // Every case overwrites the same pixel. The first 0 follows 255, so a write skipped for a zero
  // would be noticed.
  for (const Case& c : cases) {
    bitmap_.WritePixel(8, 2, 3, c.value);
    EXPECT_EQ(ByteAt(PixelOffset(8, 2, 3)), c.stored) << c.value;
  }
}

TEST_F(BitmapFileTest, WriteRefusesValuesOutsideTheByteRange) {
  struct Case {
    float value;
    ErrorCode error;
  };
  // The value is judged after rounding, in two steps. A result that does not fit 16 signed bits is
  // Overflow; one that fits but is not within 0 to 255 is IllegalFunctionCall. So 255.5 becomes
  // 256 and is an illegal call, while 32767.5 becomes 32768 and overflows.
  const Case cases[] = {
      {255.5f, ErrorCode::IllegalFunctionCall},  // rounds to 256
      {256, ErrorCode::IllegalFunctionCall},
      {-0.51f, ErrorCode::IllegalFunctionCall},
      {-1, ErrorCode::IllegalFunctionCall},
      {32767, ErrorCode::IllegalFunctionCall},
      {-32768.5f, ErrorCode::IllegalFunctionCall},  // rounds to the even -32768
      {32767.5f, ErrorCode::Overflow},              // rounds to 32768
      {-32769, ErrorCode::Overflow},
      {1e30f, ErrorCode::Overflow},
      {std::numeric_limits<float>::quiet_NaN(), ErrorCode::Overflow},
  };
  bitmap_.Create(Name(), 8, 8);
  // A value other than 0 is stored first, so that a refused write that still stored a zero would
  // be seen.
  bitmap_.WritePixel(8, 2, 3, 42);
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorOf([&] { bitmap_.WritePixel(8, 2, 3, c.value); }), c.error) << c.value;
  }
  EXPECT_EQ(ByteAt(PixelOffset(8, 2, 3)), 42);  // nothing was written
  // A refused value leaves the file open, unlike a failed disk write.
  EXPECT_TRUE(bitmap_.IsOpen());
}

// The callers never write outside the image; such a write is refused rather
// than landing in the padding, another row or the header.
TEST_F(BitmapFileTest, WriteOutsideTheImageIsRefused) {
  bitmap_.Create(Name(), 5, 5);
  const std::vector<std::uint8_t> before = FileBytes(FileOf());
  // With a stride of 8 these would land on existing bytes: (6, 1) at 1083 in the padding, (0, 1)
  // at 1077 and (1, 0) at 1070 in the palette. That is why the whole file is compared afterwards.
  // WritePixel is given no height, so the cases hold no row beyond the last.
  for (const auto& p : {std::pair{0.0f, 1.0f}, {6.0f, 1.0f}, {1.0f, 0.0f}, {-3.0f, -3.0f}}) {
    EXPECT_EQ(ErrorOf([&] { bitmap_.WritePixel(5, p.first, p.second, 1); }),
              ErrorCode::IllegalFunctionCall);
  }
  EXPECT_EQ(FileBytes(FileOf()), before);
}

TEST_F(BitmapFileTest, CreateOverLongerFileReplacesItWhole) {
  // Longer than the 1142 bytes of the new image and filled with a nonzero byte, so both a leftover
  // tail and a byte not overwritten would show.
  WriteFileBytes(FileOf(), std::vector<std::uint8_t>(5000, 0xAB));
  bitmap_.Create(Name(), 8, 8);
  EXPECT_EQ(FileBytes(FileOf()), BlankImage(8, 8));
}

TEST_F(BitmapFileTest, CreateOverShorterFileGrowsIt) {
  WriteFileBytes(FileOf(), std::vector<std::uint8_t>(10, 0xAB));
  bitmap_.Create(Name(), 8, 8);
  EXPECT_EQ(FileBytes(FileOf()), BlankImage(8, 8));
}

TEST_F(BitmapFileTest, CreateAfterCloseGivesBlankFileAgain) {
  bitmap_.Create(Name(), 8, 8);
  bitmap_.WritePixel(8, 4, 4, 99);
  bitmap_.Close();
  EXPECT_EQ(ByteAt(PixelOffset(8, 4, 4)), 99);  // closing keeps the counts
  bitmap_.Create(Name(), 8, 8);
  EXPECT_EQ(FileBytes(FileOf()), BlankImage(8, 8));
  EXPECT_EQ(bitmap_.ReadPixel(8, 8, 4, 4), 0.0f);
}

TEST_F(BitmapFileTest, SizesBelowOneGiveHeaderAndPaletteOnly) {
  for (const std::int16_t size : std::initializer_list<std::int16_t>{0, -1, -1001, -32768}) {
    SCOPED_TRACE(size);
    bitmap_.Create(Name(), size, size);
    EXPECT_EQ(FileBytes(FileOf()), BlankImage(size, size));
    EXPECT_EQ(FileBytes(FileOf()).size(), 1078u);
    // Coordinate 1 is the one that counts: it would be inside any real image, but here the upper
    // bound lies below it.
    for (const float c : {-32768.0f, -1.0f, 0.0f, 1.0f, 2.0f, 32767.0f}) {
      EXPECT_EQ(bitmap_.ReadPixel(size, size, c, c), 0.0f);
    }
    bitmap_.Close();
    // Lets the next size start without a file, since every round uses the same name.
    std::filesystem::remove(FileOf());
  }
}

TEST_F(BitmapFileTest, CallOrderFailures) {
  // Close may be called at any time, also twice in a row as below; reading or writing needs an
  // open file, and Create needs that none is open.
  bitmap_.Close();  // nothing open: nothing happens
  EXPECT_EQ(ErrorOf([&] { bitmap_.ReadPixel(8, 8, 1, 1); }), ErrorCode::BadFileNameOrNumber);
  EXPECT_EQ(ErrorOf([&] { bitmap_.WritePixel(8, 1, 1, 1); }), ErrorCode::BadFileNameOrNumber);
  bitmap_.Create(Name(), 8, 8);
  EXPECT_EQ(ErrorOf([&] { bitmap_.Create(Name("second"), 8, 8); }), ErrorCode::FileAlreadyOpen);
  // The second Create has to fail before it touches the file system, and the first image stays
  // open.
  EXPECT_FALSE(std::filesystem::exists(FileOf("second")));
  EXPECT_TRUE(bitmap_.IsOpen());
  bitmap_.Close();
  bitmap_.Close();
  EXPECT_EQ(ErrorOf([&] { bitmap_.ReadPixel(8, 8, 1, 1); }), ErrorCode::BadFileNameOrNumber);
}

TEST_F(BitmapFileTest, BackslashSeparatesDirectories) {
  std::filesystem::create_directory(dir_.path() / "sub");
  // A backslash is an ordinary file name character on POSIX systems, so without the translation
  // this would create one oddly named file rather than img.bmp inside sub.
  bitmap_.Create(dir_.path().string() + "\\sub\\img", 2, 2);
  EXPECT_EQ(FileBytes((dir_.path() / "sub" / "img.bmp").string()), BlankImage(2, 2));
  EXPECT_EQ(BitmapFile::FileNameFor("a\\b/c"), "a/b/c.bmp");
  EXPECT_EQ(BitmapFile::FileNameFor("bdb000"), "bdb000.bmp");
}

// Each open failure that this file system lets us provoke, with no file
// left open and, where the name is new, nothing created.
TEST_F(BitmapFileTest, OpenFailuresAgainstTheFileSystem) {
  const std::filesystem::path root = dir_.path();
  WriteFileBytes((root / "plain").string(), {1});
  // Create appends ".bmp", so the directory and the link carry that ending in order to be what it
  // meets.
  std::filesystem::create_directory(root / "dir.bmp");
  std::filesystem::create_symlink(root / "loop.bmp", root / "loop.bmp");

  struct Case {
    std::string name;
    ErrorCode error;
  };
  // Linux allows 255 bytes in a component and 4096 in a path. Repeated slashes count as one
  // separator, so the name with 4200 of them is wrong only in its length. The last name holds a
  // null byte, at which a C string would end.
  const Case cases[] = {
      {(root / "missing" / "img").string(), ErrorCode::PathNotFound},
      {(root / "plain" / "img").string(), ErrorCode::PathNotFound},       // a file as directory
      {(root / "dir").string(), ErrorCode::PathFileAccessError},          // a directory dir.bmp
      {(root / "loop").string(), ErrorCode::PathFileAccessError},         // a symlink loop
      {(root / std::string(300, 'a')).string(), ErrorCode::BadFileName},  // component too long
      {root.string() + std::string(2100, '/') + std::string(2100, '/') + "img",
       ErrorCode::BadFileName},  // path too long
      {(root / "nul").string() + std::string(1, '\0') + "x", ErrorCode::BadFileName},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.substr(0, 120));
    EXPECT_EQ(ErrorOf([&] { bitmap_.Create(c.name, 8, 8); }), c.error);
    EXPECT_FALSE(bitmap_.IsOpen());
  }
  EXPECT_FALSE(std::filesystem::exists(root / "nul.bmp"));
  // The name that would have been created if the string had been cut at its null byte.
  EXPECT_FALSE(std::filesystem::exists(root / "nul"));
}

TEST_F(BitmapFileTest, SocketAsImageFileIsDeviceUnavailable) {
  const std::string path = FileOf();
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Strictly less, so that a zero from the initialized address remains after the copy, which adds
  // no terminator itself.
  ASSERT_LT(path.size(), sizeof(address.sun_path));
  path.copy(address.sun_path, path.size());
  // Binding creates the socket file under the very name that Create will open.
  ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
  EXPECT_EQ(ErrorOf([&] { bitmap_.Create(Name(), 8, 8); }), ErrorCode::DeviceUnavailable);
  ::close(fd);
}

TEST_F(BitmapFileTest, NoFreeHandleIsTooManyFiles) {
  const std::string name = Name();
  const int status = ExitStatusInChild([&] {
    const rlimit few{16, 16};
    if (::setrlimit(RLIMIT_NOFILE, &few) != 0) return 1;
    BitmapFile bitmap;
    // A first error while handles are free: the sanitizers' type check needs a
    // handle the first time it meets the error type.
    if (ErrorOf([&] { bitmap.ReadPixel(8, 8, 1, 1); }) != ErrorCode::BadFileNameOrNumber) return 2;
    std::vector<int> taken;
    // Duplicates descriptor 0 until the limit is reached, so that the open inside Create finds no
    // free descriptor.
    for (int fd = ::dup(0); fd >= 0; fd = ::dup(0)) taken.push_back(fd);
    try {
      bitmap.Create(name, 8, 8);
    } catch (const RuntimeError& error) {
      for (const int fd : taken) ::close(fd);
      return static_cast<int>(error.code());
    }
    // Reached only if Create succeeded, which the expectation below then reports as a wrong
    // status.
    return 0;
  });
  EXPECT_EQ(status, static_cast<int>(ErrorCode::TooManyFiles));
}

TEST_F(BitmapFileTest, FullDeviceIsDiskFullAndClosesTheFile) {
  // /dev/full can be opened but fails each write for lack of space, so the error arises after the
  // open and Create has to close the file again.
  std::filesystem::create_symlink("/dev/full", FileOf());
  EXPECT_EQ(ErrorOf([&] { bitmap_.Create(Name(), 8, 8); }), ErrorCode::DiskFull);
  EXPECT_FALSE(bitmap_.IsOpen());
}

// A file-size limit makes the system refuse writes past it, as a full disk
// would. The child ignores SIGXFSZ, as the program does.
TEST_F(BitmapFileTest, FileSizeLimitIsDiskFull) {
  const std::string name = Name();
  // Exit status: the error code, plus 100 when the file was left open.
  const auto inChild = [&](bool limitAfterCreate) {
    return ExitStatusInChild([&] {
      // By default the signal would end the process; when it is ignored, the write fails with an
      // error instead.
      std::signal(SIGXFSZ, SIG_IGN);
      // Lies between the 1078 bytes of header and palette and the full 1142, so creation fails
      // partway through the pixel area.
      const rlimit limit{1100, 1100};
      BitmapFile bitmap;
      const auto error = ErrorOf([&] {
        if (!limitAfterCreate && ::setrlimit(RLIMIT_FSIZE, &limit) != 0) std::_Exit(1);
        bitmap.Create(name, 8, 8);  // 1142 bytes
        if (limitAfterCreate && ::setrlimit(RLIMIT_FSIZE, &limit) != 0) std::_Exit(1);
        bitmap.WritePixel(8, 2, 2, 5);  // offset 1087: below the limit
        bitmap.WritePixel(8, 8, 8, 5);  // offset 1141: past it
      });
      // Both runs below expect the bare error code, so a failed disk write must close the file,
      // whether it happens in Create or in WritePixel.
      return (error ? static_cast<int>(*error) : 0) + (bitmap.IsOpen() ? 100 : 0);
    });
  };
  EXPECT_EQ(inChild(false), static_cast<int>(ErrorCode::DiskFull));
  EXPECT_EQ(FileBytes(FileOf()).size(), 1100u);  // the creation stopped at the limit
  // This run creates the image in full over the 1100 bytes left by the first, and only then sets
  // the limit.
  EXPECT_EQ(inChild(true), static_cast<int>(ErrorCode::DiskFull));
  const std::vector<std::uint8_t> bytes = FileBytes(FileOf());
  EXPECT_EQ(bytes.at(static_cast<std::size_t>(PixelOffset(8, 2, 2))), 5);
  EXPECT_EQ(bytes.at(static_cast<std::size_t>(PixelOffset(8, 8, 8))), 0);
}

}  // namespace
}  // namespace nebula
