// The menu and the prompts through pipes: exact transcripts and exit statuses.
#include <signal.h>

#include <gtest/gtest.h>

#include "e2e/child_process.h"
#include "e2e/transcript.h"

namespace e2e {
namespace {

// Feeds prepared answers to the program and compares everything it writes, and its exit status,
// with the expected text. The menu cases are rows of a table run by one parameterised test, while
// the prompt and break tests spell out their own sessions. The expected transcripts are put
// together from shared pieces such as MenuAnswered, kInputHeader and ErrorReport, with the prompts
// written out in full. The program runs in a temporary directory.
struct MenuCase {
  const char* name;
  std::string input;
  std::string transcript;
  int status;
};

// Test names print the case's name, not the struct's bytes.
void PrintTo(const MenuCase& c, std::ostream* out) { *out << c.name; }

class MenuThroughPipes : public testing::TestWithParam<MenuCase> {};

TEST_P(MenuThroughPipes, WritesTheExactTranscript) {
  TempDirectory directory;
  const RunResult result = RunWithInput(GetParam().input, directory.Path());
  EXPECT_EQ(result.output, GetParam().transcript);
  EXPECT_EQ(result.status, GetParam().status);
}

// Follows an answer that cannot be read as one number. Only the prompt line is then asked again,
// not the whole menu, so the cases write that line out instead of calling MenuAnswered.
const std::string kRedo = "\nRedo from start\n";

// A choice is not rounded: 1.5 and 2.5 redraw the menu, while -0 and 0.0 both count as zero and
// end the program. The last case sends 1 without a line end, so the answer stays incomplete and is
// not echoed. The names become parts of test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, MenuThroughPipes,
    testing::Values(
        MenuCase{"ZeroEnds", "0\n", MenuAnswered("0"), 0},
        MenuCase{"EmptyAnswerEnds", "\n", MenuAnswered(""), 0},
        MenuCase{"MinusZeroEndsAndCrIsDropped", "-0\r\n", MenuAnswered("-0"), 0},
        MenuCase{"OtherChoicesRedrawTheMenu", "3\n1.5\n-1\n2.5\n0.0\n",
                 MenuAnswered("3") + MenuAnswered("1.5") + MenuAnswered("-1") +
                     MenuAnswered("2.5") + MenuAnswered("0.0"),
                 0},
        MenuCase{"UnreadableAnswerIsAskedAgain", "abc\n1,2\n0\n",
                 MenuAnswered("abc") + kRedo + "                     Select an option: 1,2\n" +
                     kRedo + "                     Select an option: 0\n",
                 0},
        MenuCase{"RefusedValueShowsItsMessage", "1e39\n1.5%\n0\n",
                 MenuAnswered("1e39") + "\nOverflow\nRedo from start\n" +
                     "                     Select an option: 1.5%\n" +
                     "\nType mismatch\nRedo from start\n" +
                     "                     Select an option: 0\n",
                 0},
        MenuCase{"InputEndsBeforeAnAnswer", "",
                 kMenu + ErrorReport("Input past end of file", "0120:0020"), 255},
        MenuCase{"InputEndsInsideAnAnswer", "1",
                 kMenu + ErrorReport("Input past end of file", "0120:0020"), 255}),
    [](const testing::TestParamInfo<MenuCase>& param) { return std::string(param.param.name); });

// Every prompt of both kinds of image, in order, each echoing its answer; the
// input ends at the last one.
TEST(PromptsThroughPipes, AskBothSetsInOrder) {
  TempDirectory directory;
  const std::string answers = "a\n-5\n-1\n10\n20\n";  // the input ends before Sample Scale
  // The leading 1 is the menu choice. The negative size and zoom are taken at the prompts without
  // complaint.
  const RunResult buddhabrot = RunWithInput("1\n" + answers, directory.Path());
  EXPECT_EQ(buddhabrot.output, MenuAnswered("1") + kInputHeader +
                                   "                 Bitmap name (bdb000) : a\n"
                                   "                 Bitmap size, max 1024 (1024) : -5\n"
                                   "                 Zoom factor (1.5) : -1\n"
                                   "                 Nmax (10000) : 10\n"
                                   "                 StepFact (10) : 20\n"
                                   "                 Sample Scale (2) : " +
                                   ErrorReport("Input past end of file", "0120:0020"));
  EXPECT_EQ(buddhabrot.status, 255);

  // The same answers serve choice 2, whose prompts show other defaults for name, Nmax and StepFact
  // and no maximum size.
  const RunResult mandelcloud = RunWithInput("2\n" + answers, directory.Path());
  EXPECT_EQ(mandelcloud.output, MenuAnswered("2") + kInputHeader +
                                    "                 Bitmap name (mcloud00) : a\n"
                                    "                 Bitmap size (1024) : -5\n"
                                    "                 Zoom factor (1.5) : -1\n"
                                    "                 Nmax (1000) : 10\n"
                                    "                 StepFact (200) : 20\n"
                                    "                 Sample Scale (2) : " +
                                    ErrorReport("Input past end of file", "0120:0020"));
  EXPECT_EQ(mandelcloud.status, 255);
}

TEST(BreakThroughPipes, SigintAtAPromptBreaksThere) {
  TempDirectory directory;
  ChildOptions options;
  options.workingDirectory = directory.Path();
  ChildProcess child(options);
  // The input stays open, so the name prompt waits instead of meeting the end of the input.
  child.Write("1\n");
  const std::string prompt = "                 Bitmap name (bdb000) : ";
  // A signal sent before the prompt is out could break the program earlier and change the
  // transcript.
  ASSERT_TRUE(child.WaitFor(prompt));
  child.Signal(SIGINT);
  // A break ends with status 0, unlike the 255 of an error report.
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_EQ(child.Output(), MenuAnswered("1") + kInputHeader + prompt + "*Break*");
}

}  // namespace
}  // namespace e2e
