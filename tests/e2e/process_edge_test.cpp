// What the program is started with and what reaches it from outside.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "e2e/child_process.h"
#include "e2e/transcript.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

struct ClosedCase {
  const char* name;
  const char* setup;
};

class ClosedStreams : public testing::TestWithParam<ClosedCase> {};

// A closed standard input is an input that has ended: the first prompt
// meets its end. The program's own pipes and files never take its place.
TEST_P(ClosedStreams, AClosedInputEndsAtTheFirstPrompt) {
  TempDirectory directory;
  ChildOptions options;
  options.workingDirectory = directory.Path();
  options.shellSetup = GetParam().setup;
  ChildProcess child(options);
  EXPECT_EQ(child.Wait(10s), 255) << "-1: still waiting for input";
  EXPECT_EQ(child.Output(), kMenu + ErrorReport("Input past end of file", "0120:0020"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClosedStreams,
    testing::Values(ClosedCase{"Input", "exec <&-"},
                    ClosedCase{"InputAndError", "exec <&- 2>&-"}),
    [](const testing::TestParamInfo<ClosedCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace e2e
