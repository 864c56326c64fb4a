// The arithmetic model of the renderer, in one place. Every stored value is an
// IEEE single; every expression is evaluated in the 80-bit extended format
// (long double on x86-64) and rounded to single once, when stored. Faults are
// raised, never silent.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>

#include "console/runtime_error.h"

static_assert(LDBL_MANT_DIG == 64, "the renderer needs the 80-bit extended format");

namespace nebula {

using Extended = long double;

// Rounds an extended value to single for storing; "Overflow" beyond range.
inline float StoreSingle(Extended value, Place where) {
  const float stored = static_cast<float>(value);
  if (std::isinf(stored)) RaiseRuntimeError(ErrorCode::Overflow, where);
  return stored;
}

// A square as an exact product: a single squared fits the extended format.
inline Extended Square(Extended value) {
  return value * value;
}

// Square root in the extended format; "Illegal function call" when negative.
inline Extended SquareRoot(Extended value, Place where) {
  if (value < 0) RaiseRuntimeError(ErrorCode::IllegalFunctionCall, where);
  return std::sqrt(value);
}

// Real division; "Division by zero" for a zero divisor.
inline Extended Divide(Extended dividend, Extended divisor, Place where) {
  if (divisor == 0) RaiseRuntimeError(ErrorCode::DivisionByZero, where);
  return dividend / divisor;
}

// R: to the nearest 16-bit integer, a half to the even neighbour; "Overflow"
// outside -32768..32767.
std::int16_t RoundToIntegerSlowly(Extended value, Place where);
inline std::int16_t RoundToInteger16(Extended value, Place where) {
  // Inside this range, adding and taking away 1.5 * 2^63 rounds to an integer
  // in the default rounding (ties to even): the sum has no fraction bits left.
  // Far cheaper than a library call, which the pixel mapping makes for every
  // plotted point. The integer leaves through double: converting an extended
  // value to an integer directly switches the x87 rounding mode twice, which
  // stalls the processor.
  if (value > -32768.5L && value < 32767.5L) {
    constexpr Extended kMagic = 0x1.8p63L;
    return static_cast<std::int16_t>(static_cast<double>((value + kMagic) - kMagic));
  }
  return RoundToIntegerSlowly(value, where);
}

// A 16-bit integer result; "Overflow" outside -32768..32767.
[[noreturn]] void RaiseOverflow16(Place where);
inline std::int16_t Checked16(std::int32_t value, Place where) {
  if (value < -32768 || value > 32767) RaiseOverflow16(where);
  return static_cast<std::int16_t>(value);
}

}  // namespace nebula
