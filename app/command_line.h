// The command line: --help and --version print their text and end the
// program; every other argument is ignored, as the dialogue asks for all.
#pragma once

#include <optional>

namespace nebula {

// Writes the text the command line asks for, if any, to stdout (the first of
// --help and --version decides): the exit status then, nullopt when the
// dialogue is to run.
std::optional<int> AnswerCommandLine(int argc, const char* const* argv);

}  // namespace nebula
