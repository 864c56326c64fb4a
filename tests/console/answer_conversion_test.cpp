/*
 * Checks how a typed answer becomes a float, a 16-bit integer or a text, or is refused with a
 * reason. Each test walks a table of answers, and each conversion returns a Converted holding both
 * the value and the refusal. The two number conversions share one table of refusals and add their
 * own cases at the limits of their types.
 */
#include "console/answer_conversion.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <span>
#include <string>

namespace nebula {
namespace {

constexpr float kLargest = std::numeric_limits<float>::max();
// The smallest float above 0; anything up to half of it rounds to 0.
constexpr float kTiniest = std::numeric_limits<float>::denorm_min();

// Turns a refusal into a word that a failure message can show. The switch has no default, so a
// compiler can warn when an enumerator is added and not handled here.
const char* RefusalName(Refusal refusal) {
  switch (refusal) {
    case Refusal::None:
      return "None";
    case Refusal::RedoFromStart:
      return "RedoFromStart";
    case Refusal::Overflow:
      return "Overflow";
    case Refusal::TypeMismatch:
      return "TypeMismatch";
  }
  return "?";
}

struct RealCase {
  std::string answer;
  float value;
};

TEST(ConvertToReal, AcceptsOneNumber) {
  // Blanks within a decimal number are dropped, so "1 2" is 12, and missing digits count as 0.
  // Based numbers that fit 16 bits are signed 16-bit values: &HFFFF is -1, but &H10000 is 65536.
  // "-0" keeps its sign, while "-0%" is an integer and has none. The pair ending in 775 and 776
  // lies on either side of the midpoint between 1 and the next float; as doubles both would be
  // that midpoint and give 1.
  const RealCase cases[] = {
      {"", 0.0f},
      {"   ", 0.0f},
      {"  12  ", 12.0f},
      {"1 2", 12.0f},
      {"1 000", 1000.0f},
      {" - 2 . 5 ", -2.5f},
      {"\t\n 7", 7.0f},
      {"12\r\n", 12.0f},
      {"+5", 5.0f},
      {"-0", -0.0f},
      {"-", -0.0f},
      {".5", 0.5f},
      {".", 0.0f},
      {"1.5E3", 1500.0f},
      {"1.5d3", 1500.0f},
      {"1.5e+3", 1500.0f},
      {"15D-1", 1.5f},
      {"1 e 2", 100.0f},
      {"1e", 1.0f},
      {"000123.4500", 123.45f},
      {"&H400", 1024.0f},
      {"&HFFFF", -1.0f},
      {"&h7fff", 32767.0f},
      {"&H8000", -32768.0f},
      {"&O777", 511.0f},
      {"&777", 511.0f},
      {"&", 0.0f},
      // Beyond 16 bits a based number is a 32-bit two's-complement number.
      {"&H10000", 65536.0f},
      {"&HFFFFFFFF", -1.0f},
      {"&H80000000", -2147483648.0f},
      {"5%", 5.0f},
      {"-32768%", -32768.0f},
      {"-0%", 0.0f},
      {"5!", 5.0f},
      {"5.25#", 5.25f},
      {"2147483647&", 2147483648.0f},
      {"&HFFFF%", -1.0f},
      {"1e-50", 0.0f},
      {"-1e-50", -0.0f},
      {"0e99999999999", 0.0f},
      {"1e-99999999999", 0.0f},
      {"0.000000000000000000000000000001", 1e-30f},
      // The extremes of the single range, and the rounding at its two ends.
      {"3.4028235e38", kLargest},
      {"3.402823567797336616e38", kLargest},
      {"340282356779733661637539395458142568448", kLargest},  // 20th digit on dropped
      {"1.401298e-45", kTiniest},
      {"7.1e-46", kTiniest},
      {"7e-46", 0.0f},
      // Ties go to even; the exact decimal is rounded once, never via double.
      {"16777217", 16777216.0f},
      {"16777219", 16777220.0f},
      {"1.000000059604644775", 1.0f},
      {"1.000000059604644776", 1.00000012f},
      // Only 19 significant digits count: the 20th cannot break the tie.
      {"16777217.00000000001", 16777218.0f},
      {"16777217.000000000001", 16777216.0f},
      {"12345678901234567890123", 1.2345678901234567890123e22f},
  };
  for (const RealCase& c : cases) {
    const Converted<float> converted = ConvertToReal(c.answer);
    // Made a std::string so that characters are compared and not pointers.
    EXPECT_EQ(RefusalName(converted.refusal), std::string("None")) << '"' << c.answer << '"';
    // Bit patterns, so that -0 and 0 differ.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(converted.value), std::bit_cast<std::uint32_t>(c.value))
        << '"' << c.answer << "\" gave " << converted.value;
  }
}

struct RefusalCase {
  std::string answer;
  Refusal refusal;
};

// A template because the number conversions return different Converted types; only the refusal is
// looked at, not the value.
template <typename Convert>
void ExpectRefusals(std::span<const RefusalCase> cases, Convert convert) {
  for (const RefusalCase& c : cases) {
    EXPECT_EQ(RefusalName(convert(c.answer).refusal), std::string(RefusalName(c.refusal)))
        << '"' << c.answer << '"';
  }
}

// Holds only answers that both number conversions refuse for the same reason. Form is judged
// before size, so "1e39abc" is RedoFromStart although 1e39 alone overflows. With a % or & suffix,
// a decimal point, an exponent or a value too large for the suffix is a TypeMismatch. &H100000000
// needs 33 bits and overflows.
const RefusalCase kNumberRefusals[] = {
    {"abc", Refusal::RedoFromStart},
    {"12abc", Refusal::RedoFromStart},
    {"1,2", Refusal::RedoFromStart},
    {"1,", Refusal::RedoFromStart},
    {"--5", Refusal::RedoFromStart},
    {"+-5", Refusal::RedoFromStart},
    {"1.2.3", Refusal::RedoFromStart},
    {"E5", Refusal::RedoFromStart},
    {"1e5e5", Refusal::RedoFromStart},
    {"&H 10", Refusal::RedoFromStart},  // no blanks inside a based number
    {"&O8", Refusal::RedoFromStart},
    {"5%%", Refusal::RedoFromStart},
    {"5% 1", Refusal::RedoFromStart},
    {"5\xc3\xa9", Refusal::RedoFromStart},
    {"\xc3\xa9", Refusal::RedoFromStart},
    {"1e39abc", Refusal::RedoFromStart},  // not one item, whatever its value
    {"1.5%", Refusal::TypeMismatch},
    {"5.%", Refusal::TypeMismatch},
    {"1e2%", Refusal::TypeMismatch},
    {"32768%", Refusal::TypeMismatch},
    {"-32769%", Refusal::TypeMismatch},
    {"2147483648&", Refusal::TypeMismatch},
    {"1.0&", Refusal::TypeMismatch},
    {"&H10000%", Refusal::TypeMismatch},
    {"&H100000000", Refusal::Overflow},
    {"&O77777777777777", Refusal::Overflow},
    {"1e39", Refusal::Overflow},
    {"1e99999999999", Refusal::Overflow},
};

TEST(ConvertToReal, RefusesWhatIsNotOneFittingNumber) {
  // The second and third cases exceed the largest accepted answers of the table above by one in
  // the last digit.
  const RefusalCase cases[] = {
      {"-1e39", Refusal::Overflow},
      {"3.4028236e38", Refusal::Overflow},
      {"3.402823567797336617e38", Refusal::Overflow},  // just above the tie to infinity
  };
  ExpectRefusals(kNumberRefusals, ConvertToReal);
  ExpectRefusals(cases, ConvertToReal);
}

struct IntegerCase {
  std::string answer;
  std::int16_t value;
};

TEST(ConvertToInteger, RoundsHalfToEven) {
  // Rounding works on the decimal digits, not on a float: the 19 digits of 2.500000000000000001
  // are above the tie and give 3. -32768.5 is accepted because its even neighbour is -32768.
  const IntegerCase cases[] = {
      {"", 0},
      {"-0", 0},
      {"2.5", 2},
      {"3.5", 4},
      {"-2.5", -2},
      {"-3.5", -4},
      {"1023.6", 1024},
      {"12345.5", 12346},
      {"0.5", 0},
      {"1.5", 2},
      {"0.4999999999999999999999", 0},
      {"2.500000000000000001", 3},
      {"2.5000000000000000001", 2},  // the 20th significant digit does not count
      {"1e4", 10000},
      {"1e-50", 0},
      {"32767", 32767},
      {"-32768", -32768},
      {"-32768.5", -32768},
      {"32767.4", 32767},
      {"&HFFFF", -1},
      {"&H8000", -32768},
      {"&HFFFFFFFF", -1},
      {"5%", 5},
      {"1 0 2 4", 1024},
  };
  for (const IntegerCase& c : cases) {
    const Converted<std::int16_t> converted = ConvertToInteger(c.answer);
    EXPECT_EQ(RefusalName(converted.refusal), std::string("None")) << '"' << c.answer << '"';
    EXPECT_EQ(converted.value, c.value) << '"' << c.answer << '"';
  }
}

TEST(ConvertToInteger, RefusesWhatIsNotOneFittingNumber) {
  // The range is checked after rounding: 32767.5 goes to 32768 and -32768.6 to -32769, both just
  // outside. &H10000 is 65536 and does not wrap, unlike &HFFFF, which is -1.
  const RefusalCase cases[] = {
      {"32767.5", Refusal::Overflow},
      {"40000", Refusal::Overflow},
      {"-32769", Refusal::Overflow},
      {"-32768.6", Refusal::Overflow},
      {"&H10000", Refusal::Overflow},
      {"1e20", Refusal::Overflow},
      {"99999999999999999999999", Refusal::Overflow},
  };
  ExpectRefusals(kNumberRefusals, ConvertToInteger);
  ExpectRefusals(cases, ConvertToInteger);
}

// For a refused answer the expected text is empty, so nothing of the input may remain in the
// value.
struct TextCase {
  std::string answer;
  bool accepted;
  std::string text;
};

TEST(ConvertToText, QuotesCommasAndBlanks) {
  // A quote is special only as the first character after leading blanks: ab"c keeps its quote.
  // Inside quotes commas and blanks are kept, and a missing closing quote takes everything to the
  // end, trailing blanks included. After a closing quote blanks and tabs may follow, but other
  // text or a comma refuses the answer.
  const TextCase cases[] = {
      {"", true, ""},
      {"   ", true, ""},
      {"  my pic  ", true, "my pic"},
      {"\t\nx", true, "x"},
      {"a\t", true, "a\t"},  // only blanks are trimmed
      {"ab\"c", true, "ab\"c"},
      {"caf\xc3\xa9 ", true, "caf\xc3\xa9"},
      {"a,b", false, ""},
      {"a,", false, ""},
      {"\"a,b\"", true, "a,b"},
      {"  \"  keep  \"", true, "  keep  "},
      {"\"\"", true, ""},
      {"\"open ended  ", true, "open ended  "},
      {"\"a\"  \t", true, "a"},
      {"\"a\" x", false, ""},
      {"\"a\",b", false, ""},
      {"\"\xe2\x82\xac\"", true, "\xe2\x82\xac"},
  };
  for (const TextCase& c : cases) {
    const Converted<std::string> converted = ConvertToText(c.answer);
    EXPECT_EQ(converted.accepted(), c.accepted) << '"' << c.answer << '"';
    EXPECT_EQ(converted.value, c.text) << '"' << c.answer << '"';
    EXPECT_EQ(RefusalName(converted.refusal), c.accepted ? "None" : "RedoFromStart")
        << '"' << c.answer << '"';
  }
}

}  // namespace
}  // namespace nebula
