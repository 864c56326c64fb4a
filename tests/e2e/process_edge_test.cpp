// What the program is started with and what reaches it from outside: closed
// standard streams, signals its parent ignored, and signals whose default
// action ends it, which must leave the terminal as they found it.
#include <signal.h>
#include <stdlib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "e2e/child_process.h"
#include "e2e/transcript.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

// A Buddhabrot of a few tenths of a second on one thread.
const std::string kRender = "1\nrender\n256\n\n\n1.5\n\n";
const std::vector<std::string> kOneThread = {"NEBULA_THREADS=1"};

struct ClosedCase {
  const char* name;
  const char* setup;
};

void PrintTo(const ClosedCase& c, std::ostream* out) { *out << c.name; }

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

struct IgnoredCase {
  const char* name;
  int signal;
};

void PrintTo(const IgnoredCase& c, std::ostream* out) { *out << c.name; }

class IgnoredAtStart : public testing::TestWithParam<IgnoredCase> {};

// As under nohup, or for a background job of a shell without job control:
// the signal sent during the render changes nothing, and the render ends.
TEST_P(IgnoredAtStart, ASignalIgnoredAtStartStaysIgnored) {
  TempDirectory clean;
  ASSERT_EQ(RunWithInput(kRender + "\n0\n", clean.Path(), kOneThread).status, 0);
  TempDirectory directory;
  ChildOptions options;
  options.workingDirectory = directory.Path();
  options.environment = kOneThread;
  options.shellSetup = "trap '' " + std::string(GetParam().name);
  ChildProcess child(options);
  child.Write(kRender);
  ASSERT_TRUE(child.WaitFor("Meditating... \n"));
  child.Signal(GetParam().signal);
  std::this_thread::sleep_for(20ms);
  child.Signal(GetParam().signal);
  ASSERT_TRUE(child.WaitFor("Rendering finished\n\a", 60s)) << child.Output();
  child.Write("\n0\n");
  child.CloseInput();
  EXPECT_EQ(child.Wait(20s), 0);
  EXPECT_EQ(child.Output().find("*Break*"), std::string::npos);
  EXPECT_TRUE(ReadFileBytes(directory.Path() / "render.bmp") ==
              ReadFileBytes(clean.Path() / "render.bmp"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IgnoredAtStart,
    testing::Values(IgnoredCase{"HUP", SIGHUP}, IgnoredCase{"INT", SIGINT},
                    IgnoredCase{"QUIT", SIGQUIT}, IgnoredCase{"TERM", SIGTERM},
                    IgnoredCase{"TSTP", SIGTSTP}),
    [](const testing::TestParamInfo<IgnoredCase>& param) { return std::string(param.param.name); });

// The settings of a terminal as `stty -a` shows them.
std::string TerminalSettings(const std::string& device) {
  const std::string command = "stty -a < " + device;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "popen failed";
  std::string text;
  char buffer[512];
  for (std::size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
    text.append(buffer, got);
  }
  pclose(pipe);
  return text;
}

class EndingSignal : public testing::TestWithParam<IgnoredCase> {};

// A signal whose default action ends the process, during a render on a
// terminal: the terminal is put back first, then the signal ends the program.
TEST_P(EndingSignal, PutsTheTerminalBackAndEndsByTheSignal) {
  TempDirectory directory;
  ChildOptions options;
  options.channel = Channel::Terminal;
  options.workingDirectory = directory.Path();
  options.environment = kOneThread;
  options.shellSetup = "stty -a > before.txt";
  ChildProcess child(options);
  const std::string device = ptsname(child.TerminalFd());
  child.Write("1\r" + std::string("render\r256\r\r\r1.5\r\r"));
  ASSERT_TRUE(child.WaitFor("Meditating... \r\n"));
  child.Signal(GetParam().signal);
  EXPECT_EQ(child.Wait(20s), 128 + GetParam().signal);
  const std::string before = ReadFileBytes(directory.Path() / "before.txt");
  ASSERT_NE(before, "");
  EXPECT_EQ(TerminalSettings(device), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EndingSignal,
    testing::Values(IgnoredCase{"USR1", SIGUSR1}, IgnoredCase{"XCPU", SIGXCPU},
                    IgnoredCase{"ALRM", SIGALRM}, IgnoredCase{"PROF", SIGPROF}),
    [](const testing::TestParamInfo<IgnoredCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace e2e
