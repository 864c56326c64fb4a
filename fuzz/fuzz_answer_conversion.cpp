// Any answer text: the three conversions never crash, refuse only in the ways
// ReadAnswer knows, and what they accept agrees with itself and with the
// printed form of the value.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "console/answer_conversion.h"
#include "console/number_text.h"
#include "fuzz/check.h"

namespace {

using nebula::Converted;
using nebula::Refusal;

bool KnownRefusal(Refusal refusal) {
  return refusal == Refusal::None || refusal == Refusal::RedoFromStart ||
         refusal == Refusal::Overflow || refusal == Refusal::TypeMismatch;
}

void CheckReal(std::string_view answer, const Converted<float>& real) {
  FUZZ_CHECK(KnownRefusal(real.refusal), "real refusal %d", static_cast<int>(real.refusal));
  if (!real.accepted()) return;
  FUZZ_CHECK(std::isfinite(real.value), "accepted a non-finite real");
  // The printed text lies within its 7 significant digits of the value, and
  // reads back as the single nearest to it.
  const std::string printed = nebula::NumberText(real.value);
  const double value = real.value;
  const double read = std::strtod(printed.c_str(), nullptr);
  FUZZ_CHECK(std::fabs(read - value) <= 5.0000001e-7 * std::fabs(value),
             "\"%.*s\" gave %.9g, printed as \"%s\"", static_cast<int>(answer.size()),
             answer.data(), value, printed.c_str());
  const Converted<float> again = nebula::ConvertToReal(printed);
  FUZZ_CHECK(again.accepted() && again.value == std::strtof(printed.c_str(), nullptr),
             "printed \"%s\" read back as %.9g", printed.c_str(), static_cast<double>(again.value));
}

// A plain decimal number as strtof reads it: optional sign, digits with at most
// one point, an exponent after "E" or "D"; nothing else, at most 19 significant
// digits. Returns false for any other answer.
bool PlainDecimal(std::string_view answer, std::string& number) {
  std::size_t at = 0;
  while (at < answer.size() && (answer[at] == ' ' || answer[at] == '\t' || answer[at] == '\n'))
    ++at;
  std::size_t end = answer.size();
  while (end > at && (answer[end - 1] == ' ' || answer[end - 1] == '\t')) --end;
  number.clear();
  if (at < end && (answer[at] == '+' || answer[at] == '-')) number += answer[at++];
  bool point = false;
  bool digits = false;
  int significant = 0;
  for (; at < end; ++at) {
    const char c = answer[at];
    if (c >= '0' && c <= '9') {
      digits = true;
      if (significant > 0 || c != '0') ++significant;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
    number += c;
  }
  if (!digits || significant > 19) return false;
  if (at < end &&
      (answer[at] == 'E' || answer[at] == 'e' || answer[at] == 'D' || answer[at] == 'd')) {
    number += 'e';
    ++at;
    if (at < end && (answer[at] == '+' || answer[at] == '-')) number += answer[at++];
    bool exponentDigits = false;
    for (; at < end && answer[at] >= '0' && answer[at] <= '9'; ++at) {
      number += answer[at];
      exponentDigits = true;
    }
    if (!exponentDigits) number += '0';
  }
  return at == end;
}

// An independent reading of plain decimals: the nearest single, as strtof
// gives it (correctly rounded, ties to even); beyond the range it is Overflow.
void CheckAgainstStrtof(std::string_view answer, const Converted<float>& real) {
  std::string number;
  if (!PlainDecimal(answer, number)) return;
  const float expected = std::strtof(number.c_str(), nullptr);
  if (std::isinf(expected)) {
    FUZZ_CHECK(real.refusal == Refusal::Overflow, "\"%s\" beyond the range not refused",
               number.c_str());
    return;
  }
  FUZZ_CHECK(real.accepted(), "\"%s\" refused (%d)", number.c_str(),
             static_cast<int>(real.refusal));
  FUZZ_CHECK(real.value == expected && std::signbit(real.value) == std::signbit(expected),
             "\"%s\" gave %.9g, strtof %.9g", number.c_str(), static_cast<double>(real.value),
             static_cast<double>(expected));
}

void CheckInteger(const Converted<float>& real, const Converted<std::int16_t>& integer) {
  FUZZ_CHECK(KnownRefusal(integer.refusal), "integer refusal %d",
             static_cast<int>(integer.refusal));
  if (integer.accepted()) {
    // The same item read as a real is accepted too and rounds to the integer.
    FUZZ_CHECK(real.accepted(), "integer %d accepted, the real refused", integer.value);
    FUZZ_CHECK(std::fabs(static_cast<double>(real.value) - integer.value) <= 0.5 + 1.0 / 256,
               "integer %d, real %.9g", integer.value, static_cast<double>(real.value));
    const Converted<std::int16_t> again =
        nebula::ConvertToInteger(nebula::NumberText(integer.value));
    FUZZ_CHECK(again.accepted() && again.value == integer.value, "integer %d does not read back",
               integer.value);
  } else if (real.accepted()) {
    // A real that is plainly inside the 16-bit range is also an integer; refusals other
    // than Overflow are the same for both kinds.
    FUZZ_CHECK(integer.refusal == Refusal::Overflow, "real %.9g accepted, integer refused (%d)",
               static_cast<double>(real.value), static_cast<int>(integer.refusal));
    FUZZ_CHECK(std::fabs(real.value) > 32766.0f, "real %.9g accepted, integer overflowed",
               static_cast<double>(real.value));
  } else {
    FUZZ_CHECK(integer.refusal == real.refusal || integer.refusal == Refusal::Overflow,
               "refusals differ: real %d, integer %d", static_cast<int>(real.refusal),
               static_cast<int>(integer.refusal));
  }
}

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n';
}

void CheckText(std::string_view answer) {
  const Converted<std::string> text = nebula::ConvertToText(answer);
  FUZZ_CHECK(text.refusal == Refusal::None || text.refusal == Refusal::RedoFromStart,
             "text refusal %d", static_cast<int>(text.refusal));
  if (!text.accepted()) return;
  FUZZ_CHECK(text.value.size() <= answer.size(), "text longer than the answer");
  FUZZ_CHECK(answer.find(text.value) != std::string_view::npos, "text not taken from the answer");
  std::size_t start = 0;
  while (start < answer.size() && IsSpace(answer[start])) ++start;
  const bool quoted = start < answer.size() && answer[start] == '"';
  if (!quoted) {
    FUZZ_CHECK(text.value.find(',') == std::string::npos, "unquoted text with a comma");
    FUZZ_CHECK(text.value.empty() || (text.value.back() != ' ' && !IsSpace(text.value.front())),
               "unquoted text keeps outer blanks");
    // Reading the text again changes nothing.
    const Converted<std::string> again = nebula::ConvertToText(text.value);
    FUZZ_CHECK(again.accepted() && again.value == text.value, "unquoted text not stable");
  }
  if (text.value.find('"') == std::string::npos) {
    // Any text without a quote reads back exactly from its quoted form.
    const Converted<std::string> again = nebula::ConvertToText("\"" + text.value + "\"");
    FUZZ_CHECK(again.accepted() && again.value == text.value, "quoted text not read back");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view answer(reinterpret_cast<const char*>(data), size);
  const Converted<float> real = nebula::ConvertToReal(answer);
  CheckReal(answer, real);
  CheckAgainstStrtof(answer, real);
  CheckInteger(real, nebula::ConvertToInteger(answer));
  CheckText(answer);
  return 0;
}
