// The machine's stores running out during a render: threads that cannot be
// started, memory that cannot be had. A thread that does not start leaves
// the image as it would be; memory that runs out on any thread ends the
// program with its report, the counts committed before kept in the file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "e2e/child_process.h"
#include "e2e/transcript.h"

namespace e2e {
namespace {

constexpr std::size_t kHeaderAndPalette = 1078;
const std::string kStringSpace = "0120:0040";

// The address sanitizer maps far more address space than any limit these
// tests set, and its leak check needs a thread of its own.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
const std::string kNoLeakCheck = "ASAN_OPTIONS=detect_leaks=0";

std::string CleanImage(const std::string& input, const std::string& name) {
  TempDirectory directory;
  const RunResult result = RunWithInput(input + "x0\n", directory.Path());
  EXPECT_EQ(result.status, 0) << result.output;
  return ReadFileBytes(directory.Path() / (name + ".bmp"));
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A render under a limit that may or may not be reached: either it finishes
// with the clean image, or it ends with the report of a store used up.
// Returns whether it finished.
bool FinishedCleanOrOutOfStringSpace(const RunResult& result, const std::string& image,
                                     const std::string& clean) {
  if (result.status == 0) {
    EXPECT_NE(result.output.find("Rendering finished"), std::string::npos) << result.output;
    EXPECT_TRUE(image == clean);
    return true;
  }
  EXPECT_EQ(result.status, 255) << result.output;
  EXPECT_TRUE(EndsWith(result.output, ErrorReport("Out of string space", kStringSpace)))
      << result.output;
  return false;
}

// `command` with a limit of one process for its user. As root a process
// limit does not hold: the command then runs as an unprivileged user.
std::string UnderProcessLimit(const std::string& command) {
  const std::string limited = "prlimit --nproc=1 " + command;
  if (geteuid() != 0) return limited;
  return "setpriv --reuid=65534 --regid=65534 --clear-groups " + limited;
}

// Whether such a command runs, and cannot start another process.
bool ProcessLimitHolds() {
  return std::system((UnderProcessLimit("/bin/true") + " 2>/dev/null").c_str()) == 0 &&
         std::system(
             (UnderProcessLimit("/bin/sh -c '/bin/true & wait'") + " 2>/dev/null").c_str()) != 0;
}

// The answers and "x0" in `directory` on `threads` threads, within an
// address space of `kibibytes`.
RunResult RunInAddressSpace(const TempDirectory& directory, const std::string& answers,
                            int threads, int kibibytes) {
  ChildOptions options;
  options.workingDirectory = directory.Path();
  options.environment = {"NEBULA_THREADS=" + std::to_string(threads)};
  options.shellSetup = "ulimit -v " + std::to_string(kibibytes);
  return RunWithOptions(options, answers + "x0\n");
}

// No thread but the calling one can start: the image is the same byte for
// byte, and the program ends normally.
TEST(ResourceFaults, NoThreadThatCanStartLeavesTheSameImage) {
  if (!ProcessLimitHolds()) GTEST_SKIP() << "a process limit cannot be shown here";
  const std::string answers = "1\nlone\n256\n\n500\n10\n\n";
  const std::string clean = CleanImage(answers, "lone");
  TempDirectory directory;
  std::filesystem::permissions(directory.Path(), std::filesystem::perms::all);
  ChildOptions options;
  options.workingDirectory = directory.Path();
  options.environment = {"NEBULA_THREADS=8", kNoLeakCheck};
  options.shellSetup = "exec " + UnderProcessLimit("\"$0\"");
  const RunResult result = RunWithOptions(options, answers + "x0\n");
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_NE(result.output.find("Rendering finished"), std::string::npos) << result.output;
  EXPECT_TRUE(ReadFileBytes(directory.Path() / "lone.bmp") == clean);
}

// An address space too small for fifteen threads and their memory: threads
// that do not start are done without, and memory that then runs out is a
// store used up, with the file whole in size and header. Whether it runs out
// depends on how far the threads that did start get at once (on a busy
// machine, the render may finish first): then the image is the clean one.
TEST(ResourceFaults, AnAddressSpaceTooSmallForTheThreadsIsOutOfStringSpace) {
  if (kAddressSanitizer) GTEST_SKIP() << "the sanitizer needs more address space";
  const std::string answers = "1\n\n\n\n\n\n\n";
  const std::string clean = CleanImage(answers, "bdb000");
  TempDirectory directory;
  const RunResult result = RunInAddressSpace(directory, answers, 15, 100000);
  const std::string image = ReadFileBytes(directory.Path() / "bdb000.bmp");
  if (FinishedCleanOrOutOfStringSpace(result, image, clean)) return;
  ASSERT_EQ(image.size(), clean.size());
  EXPECT_EQ(image.substr(0, kHeaderAndPalette), clean.substr(0, kHeaderAndPalette));
}

// Memory that runs out on a tracing thread: the report of a store used up,
// and the file keeps its header and size. Whether the worker starts, and so
// whether memory runs out, depends on what else holds address space at that
// moment (the forecast's threads among them): on a busy machine the calling
// thread alone may finish the render, which must then leave the clean image.
TEST(ResourceFaults, MemoryRunningOutInTheRenderIsOutOfStringSpace) {
  if (kAddressSanitizer) GTEST_SKIP() << "the sanitizer needs more address space";
  const std::string answers = "2\nbig\n4096\n\n100\n1000\n\n";
  TempDirectory directory;
  const RunResult result = RunInAddressSpace(directory, answers, 2, 81920);
  const std::string image = ReadFileBytes(directory.Path() / "big.bmp");
  if (FinishedCleanOrOutOfStringSpace(
          result, image, result.status == 0 ? CleanImage(answers, "big") : std::string{}))
    return;
  EXPECT_EQ(image.size(), kHeaderAndPalette + std::size_t{4096} * 4096);
}

// An orbit of 31,695,449 steps plotted on a small image, then one that never
// ends: a long orbit's hits are folded as it is traced, so its render needs
// little memory however long the orbit. Held whole they take about a GiB.
TEST(ResourceFaults, AVeryLongOrbitIsPlottedInASmallAddressSpace) {
  if (kAddressSanitizer) GTEST_SKIP() << "the sanitizer needs more address space";
  const std::string answers = "1\nlongbounded\n64\n1.5\n67108864\n-0.04435120523\n-0.346828043\n";
  TempDirectory directory;
  const RunResult result = RunInAddressSpace(directory, answers, 1, 196608);
  EXPECT_EQ(result.status, 255);
  EXPECT_EQ(result.output, ReadFileBytes(TestData("e2e/data/longbounded.txt")));
  EXPECT_TRUE(ReadFileBytes(directory.Path() / "longbounded.bmp") ==
              ReadFileBytes(TestData("e2e/data/longbounded.bmp")));
}

}  // namespace
}  // namespace e2e
