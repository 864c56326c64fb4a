// Faults from outside, injected into the real program: full disks, missing and
// unusable paths, input and output that go away, signals at any moment. Each
// run must end with its defined report and status, and the image file must
// keep everything written up to the fault.
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "e2e/child_process.h"
#include "e2e/transcript.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kHeaderAndPalette = 1078;
const std::string kCreateWrite = "0310:0012";  // a write while the blank file is made
const std::string kOpen = "0310:0010";         // the open of the file
const std::string kAnswerRead = "0120:0020";   // the line input of an answer

// The answers for a 64 x 64 Buddhabrot with a few orbits, named `name`.
std::string SmallImage(const std::string& name) {
  return "1\n" + name + "\n64\n\n50\n5\n\n";
}

// The transcript ends with the report; the program says nothing after it.
void ExpectReportAtEnd(const std::string& output, const std::string& message,
                       const std::string& place) {
  const std::string report = ErrorReport(message, place);
  ASSERT_GE(output.size(), report.size()) << output;
  EXPECT_EQ(output.substr(output.size() - report.size()), report) << output;
}

// A run in `directory` through `channel`.
ChildOptions InDirectory(const TempDirectory& directory, Channel channel = Channel::Pipes,
                         const std::vector<std::string>& environment = {}) {
  ChildOptions options;
  options.channel = channel;
  options.workingDirectory = directory.Path();
  options.environment = environment;
  return options;
}

// Pipes, all input at once, after the shell commands `shellSetup`.
RunResult RunAfterSetup(const std::string& shellSetup, std::string_view input,
                        const TempDirectory& directory) {
  ChildOptions options = InDirectory(directory);
  options.shellSetup = shellSetup;
  return RunWithOptions(options, input, 20s);
}

// On a terminal: answers the menu with a Buddhabrot and waits for the
// question of its name.
testing::AssertionResult AtTheNamePrompt(ChildProcess& child) {
  if (!child.WaitFor("Select an option: ")) return testing::AssertionFailure() << "no menu";
  child.Write("1\r");
  if (!child.WaitFor("Bitmap name (bdb000) : ")) {
    return testing::AssertionFailure() << "no question of the name";
  }
  return testing::AssertionSuccess();
}

// A clean run of the same answers: the bytes every faulty run is held against.
std::string CleanImage(const std::string& input, const std::string& name,
                       const std::vector<std::string>& environment = {}) {
  TempDirectory directory;
  const RunResult result = RunWithInput(input + "\n0\n", directory.Path(), environment);
  EXPECT_EQ(result.status, 0) << result.output;
  return ReadFileBytes(directory.Path() / (name + ".bmp"));
}

TEST(DiskFaults, AFileSizeLimitIsDiskFullAndKeepsWhatWasWritten) {
  const std::string clean = CleanImage(SmallImage("limit"), "limit");
  TempDirectory directory;
  // 2048 bytes: the header and palette fit, the rows do not.
  const RunResult result = RunAfterSetup("ulimit -f 4", SmallImage("limit") + "\n0\n", directory);
  EXPECT_EQ(result.status, 255);
  ExpectReportAtEnd(result.output, "Disk full", kCreateWrite);
  const std::string image = ReadFileBytes(directory.Path() / "limit.bmp");
  ASSERT_EQ(image.size(), 2048u);
  EXPECT_EQ(image.substr(0, kHeaderAndPalette), clean.substr(0, kHeaderAndPalette));
  EXPECT_EQ(image.substr(kHeaderAndPalette), std::string(2048 - kHeaderAndPalette, '\0'));
}

TEST(DiskFaults, AFullDeviceIsDiskFull) {
  TempDirectory directory;
  std::filesystem::create_symlink("/dev/full", directory.Path() / "full.bmp");
  const RunResult result = RunWithInput(SmallImage("full") + "\n0\n", directory.Path());
  EXPECT_EQ(result.status, 255);
  ExpectReportAtEnd(result.output, "Disk full", kCreateWrite);
}

struct PathCase {
  const char* name;
  const char* bitmapName;
  const char* message;
};

// Test names print the case's name, not the struct's bytes.
void PrintTo(const PathCase& c, std::ostream* out) { *out << c.name; }

class PathFaults : public testing::TestWithParam<PathCase> {};

TEST_P(PathFaults, FailAtTheOpenWithNothingWritten) {
  TempDirectory directory;
  std::filesystem::create_directory(directory.Path() / "taken.bmp");
  const RunResult result = RunWithInput(SmallImage(GetParam().bitmapName), directory.Path());
  EXPECT_EQ(result.status, 255);
  ExpectReportAtEnd(result.output, GetParam().message, kOpen);
  EXPECT_NE(
      result.output.find("Creating blank Bitmap " + std::string(GetParam().bitmapName) + ".bmp\n"),
      std::string::npos);
  EXPECT_EQ(result.output.find("Meditating"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PathFaults,
    testing::Values(PathCase{"MissingDirectory", "nodir/pic", "Path not found"},
                    PathCase{"MissingDirectoryWithBackslash", "nodir\\pic", "Path not found"},
                    PathCase{"DirectoryOfTheFilesName", "taken", "Path/File access error"}),
    [](const testing::TestParamInfo<PathCase>& param) { return std::string(param.param.name); });

TEST(DiskFaults, AReadOnlyDirectoryRefusesTheFile) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only directories";
  TempDirectory directory;
  const auto locked = directory.Path() / "locked";
  std::filesystem::create_directory(locked);
  chmod(locked.c_str(), 0555);
  const RunResult result = RunWithInput(SmallImage("locked/pic"), directory.Path());
  EXPECT_EQ(result.status, 255);
  ExpectReportAtEnd(result.output, "Path/File access error", kOpen);
  EXPECT_FALSE(std::filesystem::exists(locked / "pic.bmp"));
}

// The input ends at each of the seven prompts of one image in turn.
TEST(InputFaults, InputEndingAtAnyPromptIsInputPastEndOfFile) {
  const std::string answers[] = {"1\n", "e\n", "40\n", "\n", "50\n", "5\n"};
  const char* lastPrompts[] = {
      "Select an option: ",   "Bitmap name (bdb000) : ", "Bitmap size, max 1024 (1024) : ",
      "Zoom factor (1.5) : ", "Nmax (10000) : ",         "StepFact (10) : ",
      "Sample Scale (2) : "};
  TempDirectory directory;
  std::string input;
  for (int prompt = 0; prompt < 7; ++prompt) {
    SCOPED_TRACE(lastPrompts[prompt]);
    const RunResult result = RunWithInput(input, directory.Path());
    EXPECT_EQ(result.status, 255);
    const std::string ending =
        lastPrompts[prompt] + ErrorReport("Input past end of file", kAnswerRead);
    ASSERT_GE(result.output.size(), ending.size());
    EXPECT_EQ(result.output.substr(result.output.size() - ending.size()), ending);
    if (prompt < 6) input += answers[prompt];
  }
  EXPECT_FALSE(std::filesystem::exists(directory.Path() / "e.bmp"));
}

// Input that ends at the closing key wait is a normal end, and the image is whole.
TEST(InputFaults, InputEndingAtTheFinalKeyWaitKeepsTheWholeImage) {
  TempDirectory directory;
  const RunResult result = RunWithInput("1\noutside33\n33\n\n100\n2\n\n", directory.Path());
  EXPECT_EQ(result.status, 0);
  EXPECT_NE(result.output.find("Rendering finished"), std::string::npos);
  EXPECT_TRUE(ReadFileBytes(directory.Path() / "outside33.bmp") ==
              ReadFileBytes(TestData("e2e/data/outside33.bmp")));
}

TEST(OutputFaults, ClosedStandardOutputEndsWithAnError) {
  TempDirectory directory;
  const RunResult result = RunAfterSetup("exec >&-", SmallImage("closed") + "\n0\n", directory);
  EXPECT_EQ(result.status, 255);
  EXPECT_EQ(result.output, "");
}

TEST(OutputFaults, AFullStandardOutputEndsWithAnError) {
  TempDirectory directory;
  const RunResult result =
      RunAfterSetup("exec >/dev/full", SmallImage("fullout") + "\n0\n", directory);
  EXPECT_EQ(result.status, 255);
}

TEST(OutputFaults, AReaderThatGoesAwayEndsTheProgram) {
  TempDirectory directory;
  ChildProcess child(InDirectory(directory));
  ASSERT_TRUE(child.WaitFor("Select an option: "));
  child.CloseOutput();
  // Every answer is echoed, so the next write meets the broken pipe.
  child.Write(SmallImage("gone") + "\n0\n");
  child.CloseInput();
  EXPECT_EQ(child.Wait(20s), 255);
}

const std::vector<std::string> kTwoWorkers = {"NEBULA_THREADS=2"};

// The answers for a 256 x 256 Buddhabrot named "long" with this step factor.
std::string LongRender(double StepFact) {
  char step[32];
  std::snprintf(step, sizeof step, "%.9g", StepFact);
  return "1\nlong\n256\n\n\n" + std::string(step) + "\n\n";
}

struct TimedRender {
  std::string input;
  std::string image;
  std::chrono::milliseconds duration{0};  // from "Creating blank Bitmap" to "Rendering finished"
};

// A clean render on two workers, timed as the breaks below are.
TimedRender TimeRender(const std::string& input) {
  TimedRender render{input, {}, {}};
  TempDirectory directory;
  ChildProcess child(InDirectory(directory, Channel::Pipes, kTwoWorkers));
  child.Write(input);
  EXPECT_TRUE(child.WaitFor("Creating blank Bitmap long.bmp\n"));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(child.WaitFor("Rendering finished", 120s));
  render.duration = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  child.Write("\n0\n");
  EXPECT_EQ(child.Wait(20s), 0);
  render.image = ReadFileBytes(directory.Path() / "long.bmp");
  return render;
}

TEST(BreakFaults, BreaksAtRandomMomentsOfARenderKeepEveryCountWritten) {
  // A render long enough for breaks to fall inside it however fast the
  // program gets: twice the points (a step factor 1/sqrt(2) as large) until
  // it takes long enough, on this machine and this build.
  constexpr auto kLeastDuration = 600ms;
  double StepFact = 0.75;
  TimedRender render = TimeRender(LongRender(StepFact));
  for (int doubling = 0; render.duration < kLeastDuration && doubling < 12; ++doubling) {
    StepFact *= std::sqrt(0.5);
    render = TimeRender(LongRender(StepFact));
  }
  SCOPED_TRACE("StepFact " + std::to_string(StepFact) + ", clean render " +
               std::to_string(render.duration.count()) + " ms");
  // The reference is rendered by one worker: the two-worker runs must match it.
  const std::string clean = CleanImage(render.input, "long", {"NEBULA_THREADS=1"});
  ASSERT_EQ(clean.size(), kHeaderAndPalette + 256 * 256);
  // A render that is not broken gives the clean bytes exactly.
  EXPECT_TRUE(render.image == clean);
  std::mt19937 random(20261230);
  // Within the first two thirds of the render, creation of the blank file included.
  std::uniform_int_distribution<std::int64_t> delayMs(0, render.duration.count() * 2 / 3);
  int brokenMidRender = 0;
  const auto breakAfter = [&](std::chrono::milliseconds delay) {
    SCOPED_TRACE("break after " + std::to_string(delay.count()) + " ms");
    TempDirectory directory;
    ChildProcess child(InDirectory(directory, Channel::Pipes, kTwoWorkers));
    child.Write(render.input);  // no key yet: a late break meets the final key wait
    ASSERT_TRUE(child.WaitFor("Creating blank Bitmap long.bmp\n"));
    std::this_thread::sleep_for(delay);
    child.Signal(SIGINT);
    EXPECT_EQ(child.Wait(20s), 0);
    EXPECT_EQ(child.Output().substr(child.Output().size() - 7), "*Break*");
    if (child.Output().find("Rendering finished") == std::string::npos) ++brokenMidRender;
    const std::string image = ReadFileBytes(directory.Path() / "long.bmp");
    ASSERT_GE(image.size(), kHeaderAndPalette);
    EXPECT_EQ(image.substr(0, kHeaderAndPalette), clean.substr(0, kHeaderAndPalette));
    // Counts only grow during a render: none can be above the finished count.
    ASSERT_LE(image.size(), clean.size());
    std::size_t above = 0;
    for (std::size_t i = kHeaderAndPalette; i < image.size(); ++i) {
      if (static_cast<unsigned char>(image[i]) > static_cast<unsigned char>(clean[i])) ++above;
    }
    EXPECT_EQ(above, 0u);
  };
  for (int run = 0; run < 5; ++run) breakAfter(std::chrono::milliseconds(delayMs(random)));
  // A machine that got faster since the timing may have finished every
  // render first: earlier breaks then, halving the delay each time.
  for (auto delay = render.duration / 4; brokenMidRender == 0 && delay >= 1ms; delay /= 2) {
    breakAfter(std::chrono::duration_cast<std::chrono::milliseconds>(delay));
  }
  EXPECT_GT(brokenMidRender, 0) << "no break fell inside the render";
}

// Harmless signals while the program blocks in a read: the run goes on as if
// none had come, transcript and image alike.
TEST(SignalFaults, ResizeAndContinueWhileWaitingChangeNothing) {
  TempDirectory directory;
  ChildProcess child(InDirectory(directory));
  ASSERT_TRUE(child.WaitFor("Select an option: "));
  child.Signal(SIGWINCH);
  child.Signal(SIGCONT);
  child.Write("1\n");
  ASSERT_TRUE(child.WaitFor("Bitmap name (bdb000) : "));
  std::this_thread::sleep_for(20ms);
  child.Signal(SIGCONT);
  child.Signal(SIGWINCH);
  child.Write("outside33\n33\n\n100\n2\n\n");
  ASSERT_TRUE(child.WaitFor("Rendering finished"));
  std::this_thread::sleep_for(20ms);
  child.Signal(SIGWINCH);
  child.Signal(SIGCONT);
  child.Write("\n0\n");
  EXPECT_EQ(child.Wait(20s), 0);
  EXPECT_EQ(child.Output(), ReadFileBytes(TestData("e2e/data/outside33.txt")));
  EXPECT_TRUE(ReadFileBytes(directory.Path() / "outside33.bmp") ==
              ReadFileBytes(TestData("e2e/data/outside33.bmp")));
}

// On a terminal, a resize while an answer is half typed changes nothing of
// the answer or of the run.
TEST(TerminalFaults, AResizeWhileTypingKeepsTheAnswer) {
  TempDirectory directory;
  ChildProcess child(InDirectory(directory, Channel::Terminal));
  ASSERT_TRUE(AtTheNamePrompt(child));
  child.Write("outs");
  ASSERT_TRUE(child.WaitFor("outs"));
  winsize size{};
  size.ws_row = 30;
  size.ws_col = 100;
  ioctl(child.TerminalFd(), TIOCSWINSZ, &size);  // the kernel sends SIGWINCH
  child.Signal(SIGWINCH);
  child.Write("ide33\r33\r\r100\r2\r\r");
  ASSERT_TRUE(child.WaitFor("Rendering finished"));
  child.Write("x");
  child.Write("0\r");
  EXPECT_EQ(child.Wait(20s), 0);
  EXPECT_TRUE(ReadFileBytes(directory.Path() / "outside33.bmp") ==
              ReadFileBytes(TestData("e2e/data/outside33.bmp")));
}

// A terminal that goes away at a prompt ends the program; it does not hang
// waiting for keys that can never come.
TEST(TerminalFaults, AHangUpAtAPromptEndsTheProgram) {
  TempDirectory directory;
  ChildProcess child(InDirectory(directory, Channel::Terminal));
  ASSERT_TRUE(AtTheNamePrompt(child));
  child.HangUp();
  const int status = child.Wait(10s);
  EXPECT_NE(status, -1) << "still running after the hang-up";
  // The hang-up signal ends it (after the terminal is put back), or an error or break does.
  EXPECT_TRUE(status == 128 + SIGHUP || status == 255 || status == 0) << status;
}

}  // namespace
}  // namespace e2e
