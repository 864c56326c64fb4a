// The number text of any finite single, checked against an independent
// reading: strtod of the text lies within the printed 7-digit precision of the
// value, and the text keeps the format rules (sign position, at most 7
// significant digits, no leading or trailing zeros, exponent form exactly when
// the plain form would need more than 7 places).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/number_text.h"
#include "fuzz/check.h"

namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// The power of ten of the leading digit of the exact value.
int LeadingPower(double magnitude) {
  char text[64];
  std::snprintf(text, sizeof text, "%.30e", magnitude);
  return std::atoi(std::strchr(text, 'e') + 1);
}

void CheckText(float value) {
  const std::string text = nebula::NumberText(value);
  const char* t = text.c_str();
  FUZZ_CHECK(!text.empty(), "empty text for %.9g", static_cast<double>(value));
  if (value == 0.0f) {
    FUZZ_CHECK(text == " 0", "zero printed as \"%s\"", t);
    return;
  }
  FUZZ_CHECK(text[0] == (std::signbit(value) ? '-' : ' '), "sign position of \"%s\"", t);

  // The body: digits with at most one point, then an optional E, sign, two digits.
  const std::string body = text.substr(1);
  const std::size_t mark = body.find('E');
  const std::string mantissa = body.substr(0, mark);
  std::string digits;
  std::size_t points = 0;
  std::size_t pointAt = mantissa.size();
  for (std::size_t i = 0; i < mantissa.size(); ++i) {
    if (mantissa[i] == '.') {
      ++points;
      pointAt = i;
    } else {
      FUZZ_CHECK(IsDigit(mantissa[i]), "stray character in \"%s\"", t);
      digits += mantissa[i];
    }
  }
  FUZZ_CHECK(points <= 1 && !digits.empty(), "malformed \"%s\"", t);
  FUZZ_CHECK(pointAt + 1 != mantissa.size(), "point at the end of \"%s\"", t);

  // Significant digits: the leading zeros of a plain fraction are place holders.
  std::size_t first = 0;
  while (first < digits.size() && digits[first] == '0') ++first;
  FUZZ_CHECK(first < digits.size(), "no significant digit in \"%s\"", t);
  std::size_t last = digits.size();
  bool exponentForm = mark != std::string::npos;
  int n = 0;  // significant digits
  int e = 0;  // power of ten of the last one
  if (exponentForm) {
    const std::string tail = body.substr(mark);
    FUZZ_CHECK(tail.size() == 4 && (tail[1] == '+' || tail[1] == '-') && IsDigit(tail[2]) &&
                   IsDigit(tail[3]),
               "exponent of \"%s\"", t);
    FUZZ_CHECK(first == 0 && (points == 0 || pointAt == 1), "exponent mantissa of \"%s\"", t);
    FUZZ_CHECK(digits.size() == 1 || digits.back() != '0', "trailing zero in \"%s\"", t);
    const int x = std::atoi(tail.c_str() + 1);
    n = static_cast<int>(digits.size());
    e = x - n + 1;
    FUZZ_CHECK(std::abs(e) > 7 || e + n > 7, "\"%s\" would fit the plain form", t);
  } else {
    if (points == 1) {
      FUZZ_CHECK(digits.back() != '0', "trailing zero after the point in \"%s\"", t);
      // No zero before the point: ".5", not "0.5".
      FUZZ_CHECK(pointAt > 0 ? digits[0] != '0' : true, "leading zero in \"%s\"", t);
      e = -static_cast<int>(mantissa.size() - pointAt - 1);
    } else {
      FUZZ_CHECK(digits[0] != '0', "leading zero in \"%s\"", t);
      while (last > first + 1 && digits[last - 1] == '0') --last;
      e = static_cast<int>(digits.size() - last);
    }
    n = static_cast<int>(last - first);
    FUZZ_CHECK(!(std::abs(e) > 7 || e + n > 7), "\"%s\" should take the exponent form", t);
  }
  FUZZ_CHECK(n >= 1 && n <= 7, "%d significant digits in \"%s\"", n, t);

  // The value read back lies within half a unit of the 7th significant digit
  // (and a hair more for the rounding at 16 digits that comes first).
  char* end = nullptr;
  const double read = std::strtod(t, &end);
  FUZZ_CHECK(end == t + text.size(), "strtod stopped early in \"%s\"", t);
  const double exact = static_cast<double>(value);
  const int power = LeadingPower(std::fabs(exact));
  const double tolerance = 0.5 * std::pow(10.0, power - 6) * (1 + 1e-8);
  FUZZ_CHECK(std::fabs(read - exact) <= tolerance, "%.17g printed as \"%s\"", exact, t);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  std::uint32_t bits = 0;
  std::memcpy(&bits, data, 4);
  float value = 0;
  std::memcpy(&value, &bits, 4);
  if (!std::isfinite(value)) return 0;
  CheckText(value);
  // Values near the format boundaries: the same pattern as a decimal count.
  CheckText(static_cast<float>(bits % 100000000u));
  CheckText(static_cast<float>(bits % 100000000u) * 1e-8f);
  return 0;
}
