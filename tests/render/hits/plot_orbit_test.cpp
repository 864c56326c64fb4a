#include "render/hits/plot_orbit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <random>
#include <vector>

#include "bitmap/bitmap_file.h"
#include "bitmap/bmp_layout.h"
#include "bitmap/file_fixture.h"
#include "console/break_flag.h"
#include "console/runtime_error.h"
#include "render/orbit/exact_step.h"
#include "render/orbit/orbit_places.h"

namespace nebula {
namespace {

using testing::ErrorOf;
using testing::FileBytes;
using testing::TempDir;

// ---------------------------------------------------------------------------
// Tracing, with an open image file for plot mode.

class TraceOrbitTest : public ::testing::Test {
 protected:
  void Open(std::int16_t size) {
    size_ = size;
    bitmap_.Create(dir_ / "orbit", size, size);
    blank_ = Bytes();
  }
  std::vector<std::uint8_t> Bytes() const { return FileBytes(dir_ / "orbit.bmp"); }
  int Pixel(float column, float row) {
    return static_cast<int>(bitmap_.ReadPixel(size_, size_, column, row));
  }
  // The pixels that differ from the blank image, as (column, row, count).
  std::vector<std::array<int, 3>> ChangedPixels() const {
    std::vector<std::array<int, 3>> changed;
    const std::vector<std::uint8_t> now = Bytes();
    for (int row = 1; row <= size_; ++row) {
      for (int column = 1; column <= size_; ++column) {
        const auto at = static_cast<std::size_t>(PixelOffset(size_, column, row));
        if (now[at] != blank_[at]) changed.push_back({column, row, now[at]});
      }
    }
    return changed;
  }
  float Trace(float cr, float ci, const char* mode, float Nmax, float zoom = 1.5f) {
    return TraceOrbit(cr, ci, mode, Nmax, bitmap_, size_, zoom);
  }

  TempDir dir_;
  BitmapFile bitmap_;
  std::int16_t size_ = 1024;
  std::vector<std::uint8_t> blank_;
};

TEST_F(TraceOrbitTest, ClassFromTheFinalCount) {
  struct Case {
    float cr;
    float ci;
    float Nmax;
    float orbitClass;
  };
  const Case cases[] = {
      {0, 0, 0, kInsideOrbit},         // no step: n = Nmax
      {0, 0, -1, kOutsideOrbit},       // no step, and n never equals Nmax
      {3, 3, 0, kInsideOrbit},         // the start point is never tested
      {0, 0, 1000.5f, kOutsideOrbit},  // n passes Nmax without equalling it
      {0, 0, 1000, kInsideOrbit},
      {-1, 0, 1000, kInsideOrbit},  // alternates between (0, 0) and (-1, 0)
      {-2, 0, 1, kInsideOrbit},     // escapes exactly at step Nmax
      {-2, 0, 2, kOutsideOrbit},    // r = 2 counts as escaped
      {-2, 0, 1000, kOutsideOrbit},
      {1, 0, 2, kOutsideOrbit},        // one step to (2, 0)
      {0.25f, 0, 1000, kInsideOrbit},  // creeps towards 0.5
      {0.2501f, 0, 1000, kOutsideOrbit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "c=(" << c.cr << "," << c.ci << ") Nmax " << c.Nmax);
    EXPECT_EQ(Trace(c.cr, c.ci, "T", c.Nmax), c.orbitClass);
    EXPECT_EQ(Trace(c.cr, c.ci, "t", c.Nmax), c.orbitClass);  // anything but "P" only tests
  }
}

TEST_F(TraceOrbitTest, TestModeTouchesNoFile) {
  // No file is open: any read would fail.
  EXPECT_EQ(Trace(-1, 0, "T", 100), kInsideOrbit);
  EXPECT_EQ(Trace(0, 0.5f, "P ", 100), kInsideOrbit);
}

TEST_F(TraceOrbitTest, NoStepNoPlot) {
  // Plot mode with no file open: the first plotted point would fail its read.
  EXPECT_EQ(Trace(0, 0, "P", 0), kInsideOrbit);
  EXPECT_EQ(Trace(0, 0, "P", -5), kOutsideOrbit);
  EXPECT_EQ(ErrorOf([&] { Trace(0, 0, "P", 1); }), ErrorCode::BadFileNameOrNumber);
}

TEST_F(TraceOrbitTest, PeriodTwoOrbitAlternatesRowsStartingWith320) {
  Open(1024);
  EXPECT_EQ(Trace(-1, 0, "P", 3), kInsideOrbit);
  // (0, 0) at row 320 twice, (-1, 0) at row 704 once; no mirror for zi = 0.
  EXPECT_EQ(ChangedPixels(), (std::vector<std::array<int, 3>>{{512, 320, 2}, {512, 704, 1}}));
}

TEST_F(TraceOrbitTest, StepsPastAFractionalNmaxAreAllPlotted) {
  Open(1024);
  EXPECT_EQ(Trace(0, 0, "P", 3.5f), kOutsideOrbit);
  EXPECT_EQ(ChangedPixels(), (std::vector<std::array<int, 3>>{{512, 320, 4}}));
}

TEST_F(TraceOrbitTest, CountsAddUpAndSaturateAt255) {
  Open(1024);
  struct Case {
    float before;
    float Nmax;
    int after;
  };
  const Case cases[] = {{0, 1000, 255}, {10, 100, 110},   {254, 1, 255}, {254, 2, 255},
                        {255, 1, 255},  {255, 1000, 255}, {0, 255, 255}, {0, 254, 254}};
  for (const Case& c : cases) {
    bitmap_.WritePixel(1024, 512, 320, c.before);
    EXPECT_EQ(Trace(0, 0, "P", c.Nmax), kInsideOrbit);
    EXPECT_EQ(Pixel(512, 320), c.after) << c.before << " + " << c.Nmax;
  }
}

TEST_F(TraceOrbitTest, MirrorCopiesTheNewCount) {
  Open(1024);
  // c = (0, 0.5) makes one step, to z1 = (-0.25, 0.5): row 416, column 704, mirror 321.
  bitmap_.WritePixel(1024, 704, 416, 5);
  bitmap_.WritePixel(1024, 321, 416, 77);  // replaced, not added to
  EXPECT_EQ(Trace(0, 0.5f, "P", 1), kInsideOrbit);
  EXPECT_EQ(Pixel(704, 416), 6);
  EXPECT_EQ(Pixel(321, 416), 6);
}

TEST_F(TraceOrbitTest, EscapingPointOutsideTheImageIsReadNotWritten) {
  Open(1024);
  EXPECT_EQ(Trace(1, 0, "P", 2), kOutsideOrbit);   // (2, 0): row -448
  EXPECT_EQ(Trace(-2, 0, "P", 5), kOutsideOrbit);  // (2, 0) again
  EXPECT_TRUE(ChangedPixels().empty());
}

// Size 16, zoom 2: row = 16 - R(8 zr + 12), column = R(8 zi + 8). Each c is
// traced for one step, so only z1 = c^2 + c is plotted.
TEST_F(TraceOrbitTest, BorderPixelsAreReadButNeverWritten) {
  struct Case {
    float cr;
    float ci;
    std::vector<std::array<int, 3>> written;
  };
  const Case cases[] = {
      {0, -0.875f, {}},                        // z1 in column 1, row 10
      {0, 1, {}},                              // z1 = (-1, 1): column 16, row 12
      {0.29f, 0, {}},                          // z1 = (0.3741, 0): row 1
      {0, 0.875f, {{2, 10, 1}, {15, 10, 1}}},  // column 15 and its mirror 2
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "c=(" << c.cr << "," << c.ci << ")");
    // With no file open, a read of a pixel inside the image fails: the read is made.
    size_ = 16;
    EXPECT_EQ(ErrorOf([&] { Trace(c.cr, c.ci, "P", 1, 2); }), ErrorCode::BadFileNameOrNumber);
    Open(16);
    EXPECT_EQ(Trace(c.cr, c.ci, "P", 1, 2), kInsideOrbit);
    EXPECT_EQ(ChangedPixels(), c.written);
    bitmap_.Close();
    std::filesystem::remove(dir_ / "orbit.bmp");
  }
}

TEST_F(TraceOrbitTest, CentreColumnOfOddSizes) {
  struct Case {
    std::int16_t size;
    float ci;
    std::vector<std::array<int, 3>> written;
  };
  const Case cases[] = {
      {1023, 0, {{512, 320, 1}}},       // R(511.5) = 512, its own mirror
      {1023, 0.001f, {{512, 320, 1}}},  // zi not 0: the same pixel written twice
      {33, 0, {{16, 10, 1}}},           // R(16.5) = 16; its mirror 18 is not written
      {33, -0.001f, {{16, 10, 1}, {18, 10, 1}}},
      {33, 0.001f, {{17, 10, 1}}},  // 17 is the centre of the pairs of size 33
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "size " << c.size << " ci " << c.ci);
    Open(c.size);
    EXPECT_EQ(Trace(0, c.ci, "P", 1), kInsideOrbit);
    EXPECT_EQ(ChangedPixels(), c.written);
    bitmap_.Close();
    std::filesystem::remove(dir_ / "orbit.bmp");
  }
}

TEST_F(TraceOrbitTest, HugeSamplePointsOverflow) {
  struct Case {
    float cr;
    float ci;
    Place where;
  };
  const Case cases[] = {
      {1e20f, 0, places::kOrbitReal},
      {0, 1e20f, places::kOrbitReal},
      {2e19f, 1e19f, places::kOrbitImag},
      {1.9e19f, 7.9e18f, places::kOrbitModulus},  // nr, ni fit; r = 4.2e38 does not
  };
  for (const Case& c : cases) {
    try {
      Trace(c.cr, c.ci, "T", 10);
      ADD_FAILURE() << "no overflow for c=(" << c.cr << "," << c.ci << ")";
    } catch (const RuntimeError& error) {
      EXPECT_EQ(error.code(), ErrorCode::Overflow);
      EXPECT_EQ(error.place(), c.where) << c.cr << "," << c.ci;
    }
  }
}

// Past 2^24 the single count n + 1 rounds back to n, so only an escape can
// end the loop. An orbit proven to stay bounded for ever, by a state that
// repeats or a trap disk, fails where the count stops advancing instead of
// looping for ever.
TEST_F(TraceOrbitTest, BoundedOrbitFailsWhereTheCountStops) {
  EXPECT_EQ(Trace(0, 0, "T", 16777216.0f), kInsideOrbit);  // 2^24 itself is reached
  Open(16);
  struct Case {
    float cr;
    float ci;
    const char* mode;
  };
  const Case cases[] = {
      {0, 0, "T"},        // a fixed point, inside its trap disk
      {-1.755f, 0, "T"},  // a 3-cycle, with no trap disk
      {-1, 0, "P"},       // a 2-cycle whose points lie outside this image (rows -8 and 24)
  };
  for (const Case& c : cases) {
    try {
      Trace(c.cr, c.ci, c.mode, 16777218.0f, 8);
      ADD_FAILURE() << "no overflow for c=(" << c.cr << "," << c.ci << ")";
    } catch (const RuntimeError& error) {
      EXPECT_EQ(error.code(), ErrorCode::Overflow);
      EXPECT_EQ(error.place(), places::kOrbitCount);
    }
  }
  EXPECT_TRUE(ChangedPixels().empty());
}

// An orbit that escapes after 39,873,685 steps, with the count held at 2^24
// for the last 23,096,469 of them: it is traced to its end and classed as
// escaping (plot mode traces the same loop as the test). At size 16 and zoom
// 8 only its point 39,873,674 falls inside the image.
TEST_F(TraceOrbitTest, OrbitPastTheCountsLimitIsTracedUntilItEscapes) {
  const float cr = 0.366279721f;
  const float ci = -0.293862104f;
  Open(16);
  EXPECT_EQ(Trace(cr, ci, "P", 67108864.0f, 8), kOutsideOrbit);
  EXPECT_EQ(ChangedPixels(), (std::vector<std::array<int, 3>>{{2, 2, 1}, {15, 2, 1}}));
}

TEST_F(TraceOrbitTest, HonoursABreakRequest) {
  Open(1024);
  RequestBreak();
  EXPECT_THROW(Trace(0, 0, "P", 10), BreakRequest);
  EXPECT_FALSE(BreakRequested.load());
  EXPECT_TRUE(ChangedPixels().empty());
}

// ---------------------------------------------------------------------------
// Property: for random sample points, test and plot mode agree on the class,
// and both agree with a plain long-double evaluation of the orbit; the plotted
// image equals one accumulated in memory from that evaluation.

struct ReferenceOrbit {
  float orbitClass;
  std::vector<std::pair<float, float>> points;
};

ReferenceOrbit Reference(float cr, float ci, float Nmax) {
  ReferenceOrbit orbit;
  float n = 0;
  float r = 0;
  float zr = cr;
  float zi = ci;
  while (Nmax > n && r < 2) {
    n = static_cast<float>(static_cast<long double>(n) + 1);
    const long double x = zr;
    const long double y = zi;
    const auto nr = static_cast<float>(x * x - y * y + cr);
    const auto ni = static_cast<float>(x * 2 * y + ci);
    const long double sx = nr;
    const long double sy = ni;
    r = static_cast<float>(std::sqrt(sx * sx + sy * sy));
    zr = nr;
    zi = ni;
    orbit.points.emplace_back(zr, zi);
  }
  orbit.orbitClass = n == Nmax ? 0.0f : 1.0f;
  return orbit;
}

TEST_F(TraceOrbitTest, AgreesWithPlainEvaluation) {
  constexpr std::int16_t kSize = 64;
  constexpr float kZoom = 1.5f;
  Open(kSize);
  std::vector<int> image(kSize * kSize, 0);
  const auto cell = [](int row, int column) {
    return static_cast<std::size_t>((row - 1) * kSize + column - 1);
  };
  const auto plot = [&](float zr, float zi) {
    const long double half = kSize / 2.0L;
    const auto row =
        kSize - static_cast<int>(std::nearbyint((zr + 0.5L) / 4 * kZoom * kSize + half));
    const auto column = static_cast<int>(std::nearbyint(zi / 4.0L * kZoom * kSize + half));
    const bool inside = column >= 1 && column <= kSize && row >= 1 && row <= kSize;
    const int value = std::min((inside ? image[cell(row, column)] : 0) + 1, 255);
    if (column > 1 && column < kSize && row > 1 && row < kSize) {
      image[cell(row, column)] = value;
      if (zi != 0) image[cell(row, kSize + 1 - column)] = value;
    }
  };

  std::mt19937 random(20261230);
  std::uniform_real_distribution<float> real(-2.2f, 1.2f);
  std::uniform_real_distribution<float> imag(-1.5f, 1.5f);
  std::uniform_int_distribution<int> limit(1, 300);
  int escaped = 0;
  for (int i = 0; i < 400; ++i) {
    const float cr = real(random);
    const float ci = i % 10 == 0 ? 0.0f : imag(random);
    const float Nmax = static_cast<float>(limit(random)) + (i % 7 == 0 ? 0.5f : 0.0f);
    SCOPED_TRACE(::testing::Message() << "c=(" << cr << "," << ci << ") Nmax " << Nmax);
    const ReferenceOrbit expected = Reference(cr, ci, Nmax);
    ASSERT_EQ(Trace(cr, ci, "T", Nmax), expected.orbitClass);
    ASSERT_EQ(Trace(cr, ci, "P", Nmax), expected.orbitClass);
    for (const auto& [zr, zi] : expected.points) plot(zr, zi);
    escaped += expected.orbitClass == 1.0f;
  }
  EXPECT_GT(escaped, 50);  // both classes are well represented
  EXPECT_LT(escaped, 350);

  const std::vector<std::uint8_t> bytes = Bytes();
  for (int row = 1; row <= kSize; ++row) {
    for (int column = 1; column <= kSize; ++column) {
      ASSERT_EQ(bytes[static_cast<std::size_t>(PixelOffset(kSize, column, row))],
                image[cell(row, column)])
          << "pixel " << column << "," << row;
    }
  }
}

}  // namespace
}  // namespace nebula
