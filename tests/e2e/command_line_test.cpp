// The command line: --help and --version answer and end; any other argument
// leaves the dialogue as it is.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e/child_process.h"

namespace e2e {
namespace {

// Runs the program with `arguments` (shell words) and `input` through pipes.
RunResult RunWithArguments(const std::string& arguments, const std::string& input,
                           const TempDirectory& directory) {
  ChildOptions options;
  options.workingDirectory = directory.Path();
  options.shellSetup = "exec \"$0\" " + arguments;
  return RunWithOptions(options, input);
}

TEST(CommandLine, VersionPrintsTheVersionAndEnds) {
  TempDirectory directory;
  const RunResult result = RunWithArguments("--version", "1\n", directory);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, "nebulastrographicon " NEBULA_VERSION "\n");
  EXPECT_TRUE(std::filesystem::is_empty(directory.Path()));
}

TEST(CommandLine, HelpPrintsAShortUsageAndEnds) {
  TempDirectory directory;
  const RunResult result = RunWithArguments("--help", "1\n", directory);
  EXPECT_EQ(result.status, 0);
  const std::string& help = result.output;
  EXPECT_EQ(help.rfind("Usage: nebulastrographicon [--help | --version]\n", 0), 0u) << help;
  for (const char* part : {"Buddhabrot", "Mandelcloud", "asked interactively", "Backspace", "Esc",
                           "*Break*", "NEBULA_THREADS", "NO_COLOR", "Exit status: 0", "255"}) {
    EXPECT_NE(help.find(part), std::string::npos) << part;
  }
  EXPECT_EQ(help.find('\x1b'), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_empty(directory.Path()));
  // The first of the two decides; other arguments around them do not matter.
  EXPECT_EQ(RunWithArguments("x --help --version", "", directory).output, help);
  EXPECT_EQ(RunWithArguments("--version --help", "", directory).output,
            "nebulastrographicon " NEBULA_VERSION "\n");
}

TEST(CommandLine, OtherArgumentsLeaveTheDialogueAsItIs) {
  const std::string input = "7\n1\nargs\n64\n\n50\n5\n\nx0\n";
  TempDirectory plainDirectory;
  const RunResult plain = RunWithInput(input, plainDirectory.Path());
  ASSERT_EQ(plain.status, 0);
  TempDirectory directory;
  const RunResult result = RunWithArguments("-h --helpful -- --Version x", input, directory);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, plain.output);
  EXPECT_EQ(ReadFileBytes(directory.Path() / "args.bmp"),
            ReadFileBytes(plainDirectory.Path() / "args.bmp"));
}

}  // namespace
}  // namespace e2e
