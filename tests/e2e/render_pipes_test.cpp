// Whole renders through pipes: the transcript and the image file are compared
// byte for byte with the expected files under e2e/data (made once with
// e2e/data/make_expected.sh and reviewed). The images of the two long orbits
// were also checked against a plain one-point-at-a-time trace of their grids.
#include <signal.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "e2e/child_process.h"
#include "e2e/transcript.h"

namespace e2e {
namespace {

struct RenderCase {
  const char* name;   // also the bitmap name and the expected files' name
  const char* input;  // menu choice and the six answers; then a key and 0 follow
  int status;
};

// Test names print the case's name, not the struct's bytes.
void PrintTo(const RenderCase& c, std::ostream* out) { *out << c.name; }

class RenderThroughPipes : public testing::TestWithParam<RenderCase> {};

TEST_P(RenderThroughPipes, WritesTheExpectedTranscriptAndImage) {
  const RenderCase& c = GetParam();
  TempDirectory directory;
  const RunResult result = RunWithInput(std::string(c.input) + "\n0\n", directory.Path());
  EXPECT_EQ(result.status, c.status);
  const std::string name(c.name);
  EXPECT_EQ(result.output, ReadFileBytes(TestData("e2e/data/" + name + ".txt")));
  const std::string image = ReadFileBytes(directory.Path() / (name + ".bmp"));
  EXPECT_FALSE(image.empty());
  EXPECT_TRUE(image == ReadFileBytes(TestData("e2e/data/" + name + ".bmp")))
      << "the image differs from the expected file";
}

// Keep in step with e2e/data/make_expected.sh.
INSTANTIATE_TEST_SUITE_P(
    Cases, RenderThroughPipes,
    testing::Values(
        // size 4k+1, escaping orbits
        RenderCase{"outside33", "1\noutside33\n33\n\n100\n2\n\n", 0},
        // even size, bounded orbits
        RenderCase{"inside34", "2\ninside34\n34\n\n50\n3\n\n", 0},
        // negative zoom turns the picture over
        RenderCase{"flipped128", "1\nflipped128\n128\n-1\n200\n30\n\n", 0},
        // size 4k+3 with a fractional Nmax: every orbit counts as escaping
        RenderCase{"fractional35", "1\nfractional35\n35\n\n20.5\n10\n\n", 0},
        // the same Nmax plots nothing as a Mandelcloud
        RenderCase{"fractional36", "2\nfractional36\n36\n\n20.5\n10\n\n", 0},
        // a negative step traces nothing: the file stays blank
        RenderCase{"negativestep", "1\nnegativestep\n64\n\n\n-10\n\n", 0},
        // a pixel mapping beyond 16 bits stops the render with "Overflow"
        RenderCase{"overflow", "1\noverflow\n64\n300\n100\n5\n2\n", 255},
        // a negative Nmax fails after the file is created
        RenderCase{"negativenmax", "1\nnegativenmax\n33\n\n-4\n\n\n", 255},
        // a grid step too small to advance the loops
        RenderCase{"stall", "1\nstall\n33\n\n1\n.00005\n\n", 255},
        // the second point escapes after 39,873,685 steps, the count held at
        // 2^24 for the last 23,096,469: all its points are plotted
        RenderCase{"longorbit", "1\nlongorbit\n64\n1.5\n67108864\n-0.1469310522\n-0.3662797213\n",
                   0},
        // a point escaping after 31,695,449 steps is plotted; the bounded
        // orbit after it would never end and fails with "Overflow"
        RenderCase{"longbounded",
                   "1\nlongbounded\n64\n1.5\n67108864\n-0.04435120523\n-0.346828043\n", 255}),
    [](const testing::TestParamInfo<RenderCase>& param) { return std::string(param.param.name); });

// A failure ends the render where the plain sequence of steps meets it: the
// items printed before it stand on the screen, and an error that the sampling
// meets comes before the stall of a loop further on.
TEST(RenderFailureOrder, WhatComesFirstIsReportedFirst) {
  struct Case {
    const char* input;
    std::string ending;
  };
  const Case cases[] = {
      // 2 x SampleScale overflows after "Sample Area: " is printed.
      {"1\nov\n8\n\n100\n-1\n2e38\n",
       "Nmax= 100 , Zoom factor = 1.5 , Step factor =-1 \nSample Area: " +
           ErrorReport("Overflow", "0210:0020")},
      // The first point's plot overflows in its row, R(128512), long before
      // ci would stop advancing at 1.
      {"2\n\n1024\n200\n1\n0.05\n2\n",
       "Meditating... \n" + ErrorReport("Overflow", "0220:0020")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    TempDirectory directory;
    const RunResult result = RunWithInput(c.input, directory.Path());
    EXPECT_EQ(result.status, 255);
    ASSERT_GE(result.output.size(), c.ending.size()) << result.output;
    EXPECT_EQ(result.output.substr(result.output.size() - c.ending.size()), c.ending);
  }
}

// An image made over an old file of its name is that image alone, byte for
// byte, whether the old file was longer or shorter.
TEST(RenderFile, ANewImageReplacesAnOldFileWhole) {
  const std::string expected = ReadFileBytes(TestData("e2e/data/outside33.bmp"));
  for (const std::size_t oldSize : {expected.size() * 3, expected.size() / 2}) {
    SCOPED_TRACE("old file of " + std::to_string(oldSize) + " bytes");
    TempDirectory directory;
    {
      std::ofstream old(directory.Path() / "outside33.bmp", std::ios::binary);
      old << std::string(oldSize, '\xAB');
    }
    const RunResult result = RunWithInput("1\noutside33\n33\n\n100\n2\n\n\n0\n", directory.Path());
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(ReadFileBytes(directory.Path() / "outside33.bmp") == expected);
  }
}

TEST(RenderBreak, SigintDuringTheRenderBreaksBelowTheReport) {
  TempDirectory directory;
  ChildOptions options;
  options.workingDirectory = directory.Path();
  ChildProcess child(options);
  child.Write("2\n\n\n\n\n\n\n");
  ASSERT_TRUE(child.WaitFor("Meditating... \n"));
  child.Signal(SIGINT);
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_EQ(child.Output(),
            MenuAnswered("2") + kInputHeader +
                "                 Bitmap name (mcloud00) : \n"
                "                 Bitmap size (1024) : \n"
                "                 Zoom factor (1.5) : \n"
                "                 Nmax (1000) : \n"
                "                 StepFact (200) : \n"
                "                 Sample Scale (2) : \n"
                "Creating blank Bitmap mcloud00.bmp\n"
                "Mandelcloud in Progress.\n"
                "Nmax= 1000 , Zoom factor = 1.5 , Step factor = 200 \n"
                "Sample Area:  4 x 4 , GridStep = 6.031566E-03 , Image size: 1024 x 1024 \n"
                "You can check the progress of image with an external viewer.\n"
                "\n"
                "Meditating... \n"
                "*Break*");
  // The file keeps its full header and palette, whatever was counted.
  EXPECT_GE(std::filesystem::file_size(directory.Path() / "mcloud00.bmp"), 1078u);
}

}  // namespace
}  // namespace e2e
