// The three ways the program ends: the normal end, the break sequence and the
// run-time error report, each followed by its exit status.
#pragma once

#include "console/runtime_error.h"

namespace nebula {

class Screen;
class KeyboardInput;

inline constexpr int kExitNormal = 0;
inline constexpr int kExitError = 255;

// Thrown by EndProgram, caught by the entry, which exits with `status`.
struct ProgramEnd {
  int status = kExitNormal;
};

// The normal end: writes nothing; the entry closes everything and exits 0.
[[noreturn]] void EndProgram();

// Whether both the keyboard and the screen are the console; only then does
// the closing sequence ask for a key.
struct ClosingStyle {
  bool askForKey = false;
  int pauseMilliseconds = 300;
};

// "*Break*" at the cursor and the closing sequence; returns the exit status.
int RunBreakSequence(Screen& screen, KeyboardInput& keyboard, const ClosingStyle& style);

// The one-line report of `error` and the closing sequence; returns the exit
// status.
int RunErrorReport(Screen& screen, KeyboardInput& keyboard, const ClosingStyle& style,
                   const RuntimeError& error);

// The report line, without its surrounding line ends.
std::string ErrorReportLine(const RuntimeError& error);

}  // namespace nebula
