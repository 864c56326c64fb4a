/*
 * Checks the arithmetic helpers at the edges of their ranges: the last value accepted, the first
 * refused, and ties between neighbouring results. Accepted values are compared exactly, apart from
 * the root of 2. Refused ones go through ErrorOf, which turns the thrown RuntimeError into its
 * code and checks the place it carries. The expectations need Extended to have more precision than
 * double: 1 + 2^-24 + 2^-60 takes 61 significant bits.
 */
#include "render/orbit/arithmetic.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <optional>

#include "console/runtime_error.h"

namespace nebula {
namespace {

constexpr Place kHere{0x7777, 0x0001};

// Gives nullopt when nothing is thrown, so a missing error fails the caller's comparison. Other
// exception types pass through.
template <typename Action>
std::optional<ErrorCode> ErrorOf(Action action) {
  try {
    action();
  } catch (const RuntimeError& error) {
    EXPECT_EQ(error.place(), kHere);
    return error.code();
  }
  return std::nullopt;
}

TEST(ArithmeticTest, StoreRoundsOnceToNearestSingle) {
  const Extended one = 1;
  const Extended halfUlp = std::ldexp(one, -24);
  EXPECT_EQ(StoreSingle(one + halfUlp, kHere), 1.0f);  // a tie goes to the even 1
  // 1 + 3 x 2^-24 lies midway between 1 + 2^-23 and 1 + 2^-22; the even one is above, so this tie
  // goes up.
  EXPECT_EQ(StoreSingle(one + 3 * halfUlp, kHere), 1.0f + 4 * static_cast<float>(halfUlp));
  // Just above the tie: only an extended value rounded once gets this right;
  // a detour through double would land on the tie and round down.
  EXPECT_EQ(StoreSingle(one + halfUlp + std::ldexp(one, -60), kHere),
            1.0f + 2 * static_cast<float>(halfUlp));
  EXPECT_EQ(StoreSingle(std::ldexp(one, -200), kHere), 0.0f);  // underflow is silent
}

TEST(ArithmeticTest, StoreBeyondSingleRangeIsOverflow) {
  const Extended max = FLT_MAX;
  const Extended ulp = std::ldexp(Extended{1}, 104);      // the spacing of singles near FLT_MAX
  EXPECT_EQ(StoreSingle(max + ulp / 4, kHere), FLT_MAX);  // rounds back into range
  EXPECT_EQ(StoreSingle(-max - ulp / 4, kHere), -FLT_MAX);
  // Half a spacing above FLT_MAX is a tie whose even neighbour is 2^128, out of range; a quarter
  // still rounds back.
  for (const Extended value : {max + ulp / 2, max * 2, -max * 2, Extended{1e39L}}) {
    EXPECT_EQ(ErrorOf([&] { StoreSingle(value, kHere); }), ErrorCode::Overflow)
        << static_cast<double>(value);
  }
}

TEST(ArithmeticTest, RoundToInteger16TiesToEven) {
  struct Case {
    Extended value;
    std::int16_t rounded;
  };
  // -32768.5 is in range because its tie goes to the even -32768, while 32767.5 goes to 32768 and
  // overflows.
  const Case cases[] = {{2.5L, 2},         {3.5L, 4},           {-2.5L, -2},         {511.5L, 512},
                        {513.5L, 514},     {516.5L, 516},       {0.49999L, 0},       {-0.5L, 0},
                        {32767.4L, 32767}, {-32768.5L, -32768}, {-32767.5L, -32768}, {1e-30L, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(RoundToInteger16(c.value, kHere), c.rounded) << static_cast<double>(c.value);
  }
}

TEST(ArithmeticTest, RoundToInteger16OutsideRangeIsOverflow) {
  for (const Extended value : {32767.5L, 32768.0L, -32768.51L, 33792.0L, 1e30L,
                               std::numeric_limits<Extended>::quiet_NaN()}) {
    EXPECT_EQ(ErrorOf([&] { RoundToInteger16(value, kHere); }), ErrorCode::Overflow)
        << static_cast<double>(value);
  }
}

TEST(ArithmeticTest, Checked16) {
  EXPECT_EQ(Checked16(32767, kHere), 32767);
  EXPECT_EQ(Checked16(-32768, kHere), -32768);
  EXPECT_EQ(ErrorOf([&] { Checked16(32768, kHere); }), ErrorCode::Overflow);
  EXPECT_EQ(ErrorOf([&] { Checked16(-32769, kHere); }), ErrorCode::Overflow);
}

TEST(ArithmeticTest, SquareRootInExtendedFormat) {
  const Extended root = SquareRoot(2, kHere);
  EXPECT_NE(root, static_cast<Extended>(std::sqrt(2.0)));  // not a double root
  // A double root would miss by about 3e-16.
  EXPECT_LT(std::fabs(root * root - 2), 1e-18L);
  EXPECT_EQ(SquareRoot(0, kHere), 0);
  EXPECT_EQ(ErrorOf([&] { SquareRoot(-1e-30L, kHere); }), ErrorCode::IllegalFunctionCall);
}

TEST(ArithmeticTest, SquareOfASingleIsExact) {
  const float x = 16777215.0f;  // 2^24 - 1: its square needs 48 bits
  EXPECT_EQ(Square(x), 281474943156225.0L);
  EXPECT_EQ(Square(0), 0);
  EXPECT_EQ(Square(-3), 9);
}

TEST(ArithmeticTest, DivisionByZero) {
  EXPECT_EQ(Divide(1023, 2, kHere), 511.5L);
  EXPECT_EQ(ErrorOf([&] { Divide(1, 0, kHere); }), ErrorCode::DivisionByZero);
  // A zero dividend raises the error too, rather than giving NaN, and a negative zero divisor
  // counts as zero.
  EXPECT_EQ(ErrorOf([&] { Divide(0, -0.0L, kHere); }), ErrorCode::DivisionByZero);
}

}  // namespace
}  // namespace nebula
