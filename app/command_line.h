// The command line: --help and --version print their text and end the
// program; every other argument is ignored, as the dialogue asks for all.
#pragma once

#include <optional>
#include <string>

namespace nebula {

// The text the command line asks for, or nullopt to run the dialogue. The
// first of --help and --version decides.
std::optional<std::string> CommandLineText(int argc, const char* const* argv);

// Writes the command line's text, if any, to stdout: the exit status then,
// nullopt when the dialogue is to run.
std::optional<int> AnswerCommandLine(int argc, const char* const* argv);

}  // namespace nebula
