#include "console/answer_conversion.h"

#include <charconv>
#include <cstddef>
#include <limits>
#include <string>

namespace nebula {

namespace {

// A number as read from an answer: its value is (negative ? -1 : 1) * mantissa * 10^exponent.
// Only plain ASCII bytes are ever consumed, so a multi-byte character is never cut: it is
// simply other text after the number.
struct Number {
  bool negative = false;
  std::uint64_t mantissa = 0;  // at most 19 significant decimal digits
  std::int64_t exponent = 0;
  bool whole = false;         // written without point and exponent (or in base 16 or 8)
  bool beyond32Bits = false;  // a base 16 or 8 number that does not fit in 32 bits
  char mark = 0;              // the type mark, 0 when none
};

struct Item {
  Number number;
  bool alone = false;  // nothing but blanks and tabs after the item
};

constexpr std::size_t kSignificantDigits = 19;
// Any exponent beyond this gives overflow or zero whatever the mantissa; clamping keeps
// the arithmetic and the converted text small.
constexpr std::int64_t kExponentLimit = 100000;

bool IsLeadingSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n';
}
bool IsBlankOrTab(char c) {
  return c == ' ' || c == '\t';
}
// Ignored anywhere inside a decimal number.
bool IsInsideSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}
  bool AtEnd() const { return at_ >= text_.size(); }
  char Peek() const { return AtEnd() ? '\0' : text_[at_]; }
  void Advance(std::size_t count = 1) { at_ += count; }
  template <typename Predicate>
  void SkipWhile(Predicate skip) {
    while (!AtEnd() && skip(text_[at_])) ++at_;
  }
  std::size_t At() const { return at_; }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

int DigitValue(char c, unsigned base) {
  int value = -1;
  if (IsDigit(c)) value = c - '0';
  if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
  if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
  return value >= 0 && static_cast<unsigned>(value) < base ? value : -1;
}

// "&H..." or "&O..." or "&...", the cursor on the "&". No blanks inside. A value that fits
// in 16 bits is a 16-bit two's-complement number and one that fits in 32 bits a 32-bit
// two's-complement number ("&HFFFFFFFF" is -1); anything longer is too big.
Number ReadBased(Cursor& cursor) {
  cursor.Advance();
  unsigned base = 8;
  if (cursor.Peek() == 'H' || cursor.Peek() == 'h') {
    base = 16;
    cursor.Advance();
  } else if (cursor.Peek() == 'O' || cursor.Peek() == 'o') {
    cursor.Advance();
  }
  Number number;
  number.whole = true;
  std::uint64_t bits = 0;
  for (int digit = DigitValue(cursor.Peek(), base); digit >= 0;
       digit = DigitValue(cursor.Peek(), base)) {
    bits = bits * base + static_cast<unsigned>(digit);
    if (bits > 0xFFFFFFFFu) {
      number.beyond32Bits = true;
      bits &= 0xFFFFFFFFu;  // keeps the arithmetic bounded; the value is refused anyway
    }
    cursor.Advance();
  }
  std::int64_t value = static_cast<std::int64_t>(bits);
  if (bits <= 0xFFFFu) {
    if (bits >= 0x8000u) value -= 0x10000;
  } else if (bits >= 0x80000000u) {
    value -= std::int64_t{1} << 32;
  }
  number.negative = value < 0;
  number.mantissa = static_cast<std::uint64_t>(number.negative ? -value : value);
  return number;
}

// A decimal number: sign, digits with at most one point, exponent. No number at all reads
// as 0. Digits beyond the 19th significant one only scale the value.
Number ReadDecimal(Cursor& cursor) {
  Number number;
  const auto skip = [&cursor] { cursor.SkipWhile(IsInsideSpace); };
  if (cursor.Peek() == '+' || cursor.Peek() == '-') {
    number.negative = cursor.Peek() == '-';
    cursor.Advance();
    skip();
  }
  bool point = false;
  bool mantissa = false;
  std::size_t significant = 0;
  for (;;) {
    const char c = cursor.Peek();
    if (IsDigit(c)) {
      mantissa = true;
      if (number.mantissa == 0 && c == '0') {
        if (point) --number.exponent;
      } else if (significant < kSignificantDigits) {
        number.mantissa = number.mantissa * 10 + static_cast<unsigned>(c - '0');
        ++significant;
        if (point) --number.exponent;
      } else if (!point) {
        ++number.exponent;
      }
    } else if (c == '.' && !point) {
      point = true;
      mantissa = true;
    } else {
      break;
    }
    cursor.Advance();
    skip();
  }
  bool exponentMark = false;
  const char e = cursor.Peek();
  if (mantissa && (e == 'E' || e == 'e' || e == 'D' || e == 'd')) {
    exponentMark = true;
    cursor.Advance();
    skip();
    bool negativeExponent = false;
    if (cursor.Peek() == '+' || cursor.Peek() == '-') {
      negativeExponent = cursor.Peek() == '-';
      cursor.Advance();
      skip();
    }
    std::int64_t written = 0;
    while (IsDigit(cursor.Peek())) {
      if (written < kExponentLimit) written = written * 10 + (cursor.Peek() - '0');
      cursor.Advance();
      skip();
    }
    number.exponent += negativeExponent ? -written : written;
  }
  number.whole = !point && !exponentMark;
  if (number.exponent > kExponentLimit) number.exponent = kExponentLimit;
  if (number.exponent < -kExponentLimit) number.exponent = -kExponentLimit;
  return number;
}

Item ReadNumberItem(std::string_view answer) {
  Cursor cursor(answer);
  cursor.SkipWhile(IsLeadingSpace);
  Item item;
  if (cursor.Peek() == '&') {
    item.number = ReadBased(cursor);
    cursor.SkipWhile(IsBlankOrTab);
  } else {
    item.number = ReadDecimal(cursor);  // blanks after it are inside it, already skipped
  }
  const char mark = cursor.Peek();
  if (mark == '!' || mark == '#' || mark == '%' || mark == '&') {
    item.number.mark = mark;
    cursor.Advance();
  }
  cursor.SkipWhile(IsBlankOrTab);
  item.alone = cursor.AtEnd();
  return item;
}

// The magnitude as a whole number, rounded half to even, saturated at `limit`.
std::uint64_t RoundedMagnitude(const Number& number, std::uint64_t limit) {
  std::uint64_t magnitude = number.mantissa;
  if (number.exponent >= 0) {
    for (std::int64_t i = 0; i < number.exponent && magnitude != 0; ++i) {
      if (magnitude > limit / 10) return limit;
      magnitude *= 10;
    }
    return magnitude < limit ? magnitude : limit;
  }
  // A mantissa below 10^19 divided by 10^20 or more is below one half.
  if (number.exponent < -static_cast<std::int64_t>(kSignificantDigits)) return 0;
  std::uint64_t divisor = 1;
  for (std::int64_t i = 0; i < -number.exponent; ++i) divisor *= 10;
  std::uint64_t quotient = magnitude / divisor;
  const std::uint64_t remainder = magnitude % divisor;
  const std::uint64_t rest = divisor - remainder;
  if (remainder > rest || (remainder == rest && (quotient & 1) != 0)) ++quotient;
  return quotient < limit ? quotient : limit;
}

// Whether the number lies within -(maxPositive + 1) .. maxPositive.
bool WholeWithin(const Number& number, std::uint64_t maxPositive) {
  const std::uint64_t magnitude = RoundedMagnitude(number, maxPositive + 2);
  return magnitude <= (number.negative ? maxPositive + 1 : maxPositive);
}

// "%" and "&" only fit a whole number as written within their integer's range.
bool MarkFits(const Number& number) {
  if (number.mark == '%') return number.whole && WholeWithin(number, 32767);
  if (number.mark == '&') return number.whole && WholeWithin(number, 2147483647);
  return true;
}

Refusal ValueRefusal(const Item& item) {
  if (!item.alone) return Refusal::RedoFromStart;
  if (item.number.beyond32Bits) return Refusal::Overflow;
  if (!MarkFits(item.number)) return Refusal::TypeMismatch;
  return Refusal::None;
}

template <typename T>
Converted<T> Refused(Refusal refusal) {
  Converted<T> result;
  result.refusal = refusal;
  return result;
}

// The nearest single to the exact decimal value, ties to even. from_chars rounds the
// exact value of the text once (no detour through double), and the text is made of the
// mantissa and the exponent so that it says exactly what was read.
Converted<float> NearestSingle(const Number& number) {
  Converted<float> result;
  if (number.mantissa == 0) {
    // An integer-marked zero is the integer 0; otherwise "-0" keeps its sign.
    const bool integerMark = number.mark == '%' || number.mark == '&';
    result.value = number.negative && !integerMark ? -0.0f : 0.0f;
    return result;
  }
  const std::string digits = std::to_string(number.mantissa);
  const std::string text = digits + 'e' + std::to_string(number.exponent);
  float magnitude = 0.0f;
  const auto parsed = std::from_chars(text.data(), text.data() + text.size(), magnitude,
                                      std::chars_format::scientific);
  if (parsed.ec == std::errc::result_out_of_range) {
    // Out of range one way or the other: the power of ten of the leading digit says which.
    const std::int64_t leadingPower =
        number.exponent + static_cast<std::int64_t>(digits.size()) - 1;
    if (leadingPower >= 0) return Refused<float>(Refusal::Overflow);
    magnitude = 0.0f;  // below half the smallest single
  }
  result.value = number.negative ? -magnitude : magnitude;
  return result;
}

}  // namespace

Converted<float> ConvertToReal(std::string_view answer) {
  const Item item = ReadNumberItem(answer);
  if (const Refusal refusal = ValueRefusal(item); refusal != Refusal::None) {
    return Refused<float>(refusal);
  }
  return NearestSingle(item.number);
}

Converted<std::int16_t> ConvertToInteger(std::string_view answer) {
  const Item item = ReadNumberItem(answer);
  if (const Refusal refusal = ValueRefusal(item); refusal != Refusal::None) {
    return Refused<std::int16_t>(refusal);
  }
  const Number& number = item.number;
  constexpr std::uint64_t kLargest = std::numeric_limits<std::int16_t>::max();
  const std::uint64_t magnitude = RoundedMagnitude(number, kLargest + 2);
  if (magnitude > (number.negative ? kLargest + 1 : kLargest)) {
    return Refused<std::int16_t>(Refusal::Overflow);
  }
  Converted<std::int16_t> result;
  const auto wide = static_cast<std::int32_t>(magnitude);
  result.value = static_cast<std::int16_t>(number.negative ? -wide : wide);
  return result;
}

Converted<std::string> ConvertToText(std::string_view answer) {
  // Splitting happens only at ASCII bytes, which never occur inside a multi-byte character.
  Cursor cursor(answer);
  cursor.SkipWhile(IsLeadingSpace);
  const std::size_t start = cursor.At();
  Converted<std::string> result;
  if (cursor.Peek() == '"') {
    const std::size_t close = answer.find('"', start + 1);
    if (close == std::string_view::npos) {
      result.value = std::string(answer.substr(start + 1));
      return result;
    }
    result.value = std::string(answer.substr(start + 1, close - start - 1));
    Cursor after(answer.substr(close + 1));
    after.SkipWhile(IsBlankOrTab);
    if (!after.AtEnd()) return Refused<std::string>(Refusal::RedoFromStart);
    return result;
  }
  const std::size_t comma = answer.find(',', start);
  if (comma != std::string_view::npos) return Refused<std::string>(Refusal::RedoFromStart);
  std::string_view text = answer.substr(start);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  result.value = std::string(text);
  return result;
}

}  // namespace nebula
