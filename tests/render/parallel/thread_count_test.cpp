/*
 * Checks how the text of a setting and a processor count become a thread count and, for unusable
 * text, a complaint. A table of cases runs through one parameterised body with a fixed processor
 * count, each case carrying both expected results. A separate test varies the processor count,
 * with the setting absent or unusable.
 */
#include "render/parallel/thread_count.h"

#include <gtest/gtest.h>

#include <ostream>

namespace nebula {
namespace {

// Differs from the numbers the table accepts as settings (1, 7, 40 and 1024), so a result of 6
// there shows the fallback.
constexpr unsigned kProcessors = 6;

struct SettingCase {
  const char* name;
  std::optional<std::string_view> setting;
  unsigned threads;
  const char* shownAs;  // the value as the complaint quotes it; nullptr: no complaint
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// SettingCase.
void PrintTo(const SettingCase& c, std::ostream* out) {
  *out << c.name;
}

class ThreadCountTest : public testing::TestWithParam<SettingCase> {};

TEST_P(ThreadCountTest, TakesOnlyAWholeNumberFromOneToTheMost) {
  const SettingCase& c = GetParam();
  const ThreadCount chosen = ChooseThreadCount(c.setting, kProcessors);
  EXPECT_EQ(chosen.threads, c.threads);
  if (c.shownAs == nullptr) {
    EXPECT_FALSE(chosen.complaint) << *chosen.complaint;
  } else {
    // ASSERT leaves the test here when there is no complaint, so the next line does not
    // dereference an empty optional.
    ASSERT_TRUE(chosen.complaint);
    EXPECT_EQ(*chosen.complaint, std::string("NEBULA_THREADS=\"") + c.shownAs +
                                     "\" is not a whole number from 1 to 1024; using 6 threads "
                                     "instead");
  }
}

// PastUnsigned has twenty digits and exceeds even 64 bits (at most 18446744073709551615), so a
// conversion that wrapped would show.
INSTANTIATE_TEST_SUITE_P(
    Settings, ThreadCountTest,
    testing::Values(
        SettingCase{"Unset", std::nullopt, 6, nullptr}, SettingCase{"EmptyIsUnset", "", 6, nullptr},
        SettingCase{"One", "1", 1, nullptr}, SettingCase{"MoreThanProcessors", "40", 40, nullptr},
        SettingCase{"TheMost", "1024", 1024, nullptr},
        SettingCase{"LeadingZeros", "007", 7, nullptr}, SettingCase{"Letters", "abc", 6, "abc"},
        SettingCase{"Zero", "0", 6, "0"}, SettingCase{"Negative", "-3", 6, "-3"},
        SettingCase{"Plus", "+3", 6, "+3"}, SettingCase{"TrailingLetter", "2x", 6, "2x"},
        SettingCase{"LeadingBlank", " 2", 6, " 2"}, SettingCase{"Fraction", "2.5", 6, "2.5"},
        SettingCase{"OverTheMost", "1025", 6, "1025"}, SettingCase{"Huge", "100000", 6, "100000"},
        SettingCase{"PastUnsigned", "99999999999999999999", 6, "99999999999999999999"},
        SettingCase{"ControlBytesShownEscaped", "\x1b[2J\"", 6, "\\x1B[2J\\x22"}),
    [](const testing::TestParamInfo<SettingCase>& param) { return std::string(param.param.name); });

// The default is one thread per processor, at least one and at most the most.
TEST(ThreadCount, DefaultFollowsTheProcessors) {
  EXPECT_EQ(ChooseThreadCount(std::nullopt, 2).threads, 2u);
  EXPECT_EQ(ChooseThreadCount(std::nullopt, 0).threads, 1u);
  EXPECT_EQ(ChooseThreadCount(std::nullopt, 5000).threads, kMostThreads);
  // With one processor the fallback is 1, and the message says "thread", not "threads".
  EXPECT_EQ(*ChooseThreadCount("x", 1).complaint,
            "NEBULA_THREADS=\"x\" is not a whole number from 1 to 1024; using 1 thread instead");
}

}  // namespace
}  // namespace nebula
