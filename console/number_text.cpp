#include "console/number_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace nebula {

namespace {

// Keeps the first `keep` digits of `digits`, rounding half up on the digit
// after them and carrying to the left. A carry out of the first digit leaves
// "1" followed by zeros and raises `power` (the power of ten of the first
// digit) by one.
void RoundHalfUp(std::string& digits, std::size_t keep, int& power) {
  const bool up = digits.size() > keep && digits[keep] >= '5';
  digits.resize(keep, '0');
  if (!up) return;
  for (std::size_t i = keep; i-- > 0;) {
    if (digits[i] != '9') {
      ++digits[i];
      return;
    }
    digits[i] = '0';
  }
  digits[0] = '1';
  ++power;
}

}  // namespace

std::string NumberText(float value) {
  if (value == 0.0f) return " 0";
  const std::string sign = std::signbit(value) ? "-" : " ";
  // Not reachable from the program (such a store raises "Overflow"), but a
  // text must still come out.
  if (std::isnan(value)) return sign + "NaN";
  if (std::isinf(value)) return sign + "Inf";

  // The exact decimal value of the single widened to double: any single has
  // fewer than 120 significant decimal digits, so "%.120e" writes it without
  // rounding, as "d.ddd...e+XX".
  char expansion[160];
  std::snprintf(expansion, sizeof expansion, "%.120e", std::fabs(static_cast<double>(value)));
  std::string digits;
  digits.reserve(17);
  digits += expansion[0];
  digits.append(expansion + 2, 16);
  const char* exponent = std::strchr(expansion, 'e');
  int power = std::atoi(exponent + 1);  // power of ten of the first digit

  RoundHalfUp(digits, 16, power);
  RoundHalfUp(digits, 7, power);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  const int n = static_cast<int>(digits.size());
  const int e = power - n + 1;  // power of ten of the last digit
  std::string text = sign;
  if (std::abs(e) > 7 || e + n > 7) {
    text += digits[0];
    if (n > 1) {
      text += '.';
      text.append(digits, 1);
    }
    char tail[16];
    std::snprintf(tail, sizeof tail, "E%c%02d", power < 0 ? '-' : '+', std::abs(power));
    text += tail;
    return text;
  }
  const int p = e + n;  // digits before the point
  if (p <= 0) {
    text += '.';
    text.append(static_cast<std::size_t>(-p), '0');
    text += digits;
  } else if (p >= n) {
    text += digits;
    text.append(static_cast<std::size_t>(p - n), '0');
  } else {
    text.append(digits, 0, static_cast<std::size_t>(p));
    text += '.';
    text.append(digits, static_cast<std::size_t>(p));
  }
  return text;
}

std::string NumberText(std::int16_t value) {
  const int wide = value;
  return (wide < 0 ? "-" : " ") + std::to_string(std::abs(wide));
}

}  // namespace nebula
