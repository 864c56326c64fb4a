/*
 * Answers the arguments that need no dialogue by picking a text and writing it straight to the
 * standard output descriptor, without the console classes. main calls this before it guards the
 * streams, installs signal handlers or changes the terminal mode, so a returned status can end the
 * program with nothing to restore.
 */
#include "app/command_line.h"

#include <unistd.h>

#include <string>
#include <string_view>

#include "console/program_end.h"

#ifndef NEBULA_VERSION
#error "NEBULA_VERSION is set by the build from the project's version"
#endif

namespace nebula {

namespace {

constexpr std::string_view kUsage =
    "Usage: nebulastrographicon [--help | --version]\n"
    "\n"
    "Renders the Buddhabrot (the orbits that escape) or the Mandelcloud (the\n"
    "bounded ones) into an 8-bit grayscale BMP file in the current directory.\n"
    "The file grows on disk while the render runs, so a viewer can watch it.\n"
    "\n"
    "There are no options: every parameter is asked interactively, Enter alone\n"
    "taking the default in brackets; with redirected input each answer is one\n"
    "line of it.\n"
    "\n"
    "Keys while typing an answer: Left, Right, Home, End, Backspace, Del,\n"
    "Ins (insert or overtype), Esc (erase the answer), Enter; Ctrl+C stops the\n"
    "program. Ctrl+\\ (or SIGINT, SIGQUIT, SIGTERM) stops it with \"*Break*\",\n"
    "also during a render; Ctrl+Z suspends it.\n"
    "\n"
    "Environment:\n"
    "  NEBULA_THREADS=N  render with N threads, 1 to 1024 (default: one per\n"
    "                    processor the program may run on)\n"
    "  NO_COLOR          when set and not empty, no colours\n"
    "\n"
    "Exit status: 0 after a normal end or a break, 255 after a run-time error.\n"
    "\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n"
    "Any other argument is ignored.\n";

// Compares whole arguments from argv[1] on and stops at the first match: "--version --help" gives
// the version, while "--help=1" matches nothing.
std::optional<std::string> CommandLineText(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--help") return std::string(kUsage);
    // The literals are joined at compile time, so NEBULA_VERSION has to expand to a quoted string.
    if (argument == "--version") return std::string("nebulastrographicon " NEBULA_VERSION "\n");
  }
  return std::nullopt;
}

}  // namespace

std::optional<int> AnswerCommandLine(int argc, const char* const* argv) {
  const std::optional<std::string> text = CommandLineText(argc, argv);
  if (!text) return std::nullopt;
  std::string_view rest = *text;
  // write may take only part of the text, to a pipe for example: if 600 of 1000 bytes go out, the
  // next round offers the last 400.
  while (!rest.empty()) {
    const ssize_t written = write(STDOUT_FILENO, rest.data(), rest.size());
    // Tested before the cast below, which would turn -1 into a huge length; counting 0 as failure
    // keeps the loop from spinning.
    if (written <= 0) return kExitError;
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
  return kExitNormal;
}

}  // namespace nebula
