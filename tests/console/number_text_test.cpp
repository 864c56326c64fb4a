#include "console/number_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace nebula {
namespace {

struct RealCase {
  float value;
  const char* text;
};

TEST(NumberText, RealsInPlainAndExponentForm) {
  const RealCase cases[] = {
      {10000.0f, " 10000"},
      {1000.0f, " 1000"},
      {1.5f, " 1.5"},
      {10.0f, " 10"},
      {200.0f, " 200"},
      {4.0f, " 4"},
      {0.5f, " .5"},
      {-0.5f, "-.5"},
      {-1.5f, "-1.5"},
      {0.05f, " .05"},
      {1.0f / 3.0f, " .3333333"},
      {2.0f / 3.0f, " .6666667"},
      {1234567.5f, " 1234568"},  // the half rounds up, not to even
      {9999999.0f, " 9999999"},
      {10000000.0f, " 1E+07"},
      {12345678.0f, " 1.234568E+07"},
      {0.1234567f, " .1234567"},
      {0.0123456f, " .0123456"},
      {0.01234567f, " 1.234567E-02"},
      {0.0000001f, " .0000001"},
      {0.00000015f, " 1.5E-07"},
      {0.00095367431640625f, " 9.536743E-04"},
      {0.0060315658338367938995361328125f, " 6.031566E-03"},
      {std::numeric_limits<float>::max(), " 3.402823E+38"},
      {std::numeric_limits<float>::denorm_min(), " 1.401298E-45"},
      {0.0f, " 0"},
      {-0.0f, " 0"},
      // A carry out of the first digit raises the power of ten.
      {9999999.5f, " 1E+07"},
      {-99999.99609375f, "-100000"},
      {-99999.9921875f, "-99999.99"},
      // Seven digits after the point but the last one at the eighth decimal place.
      {0.099999994f, " 9.999999E-02"},
      // The exact value is rounded to 16 digits first and then to 7: 0.15 as a single is
      // 0.1500000059604645 (8th digit 0), 2.0000005 is 2.000000476837158 (8th digit 4).
      {0.15f, " .15"},
      {2.0000005f, " 2"},
      {-1e-10f, "-1E-10"},
      {123456.7f, " 123456.7"},
      {1e38f, " 1E+38"},
  };
  for (const RealCase& c : cases) {
    EXPECT_EQ(NumberText(c.value), c.text) << "value " << c.value;
  }
}

TEST(NumberText, Integers) {
  EXPECT_EQ(NumberText(std::int16_t{1024}), " 1024");
  EXPECT_EQ(NumberText(std::int16_t{-5}), "-5");
  EXPECT_EQ(NumberText(std::int16_t{0}), " 0");
  EXPECT_EQ(NumberText(std::int16_t{32767}), " 32767");
  EXPECT_EQ(NumberText(std::numeric_limits<std::int16_t>::min()), "-32768");
}

}  // namespace
}  // namespace nebula
