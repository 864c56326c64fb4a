#include "console/program_end.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "console/break_flag.h"
#include "console/keyboard_input.h"
#include "console/screen.h"

namespace nebula {

namespace {

constexpr std::string_view kBreakText = "*Break*";
constexpr std::string_view kHitAnyKey = "Hit any key to return to system";
// The module name field of the report: the name and one blank.
constexpr std::string_view kModuleField = "QRV_T7K ";

// The closing sequence. A failure while writing it (a closed terminal, a full
// disk behind the redirected output) or a further break ends it quietly.
int Close(Screen& screen, KeyboardInput& keyboard, const ClosingStyle& style, int status) {
  try {
    if (style.askForKey) {
      screen.LineEnd();
      screen.WriteChars(kHitAnyKey);
      std::this_thread::sleep_for(std::chrono::milliseconds(style.pauseMilliseconds));
      keyboard.DiscardWaiting();
      keyboard.WaitKey();
      keyboard.DiscardWaiting();
      screen.LineEnd();
    }
  } catch (...) {
  }
  return status;
}

}  // namespace

void EndProgram() { throw ProgramEnd{kExitNormal}; }

std::string ErrorReportLine(const RuntimeError& error) {
  char placeCode[16];
  std::snprintf(placeCode, sizeof placeCode, "%04X:%04X", error.place().routine,
                error.place().site);
  std::string line(ErrorMessage(error.code()));
  line += " in line No line number in module ";
  line += kModuleField;
  line += " at address ";
  line += placeCode;
  return line;
}

int RunBreakSequence(Screen& screen, KeyboardInput& keyboard, const ClosingStyle& style) {
  try {
    keyboard.DiscardWaiting();
    screen.WriteChars(kBreakText);
  } catch (...) {
    return kExitNormal;
  }
  return Close(screen, keyboard, style, kExitNormal);
}

int RunErrorReport(Screen& screen, KeyboardInput& keyboard, const ClosingStyle& style,
                   const RuntimeError& error) {
  try {
    screen.LineEnd();
    screen.WriteChars(ErrorReportLine(error));
    screen.LineEnd();
  } catch (...) {
    return kExitError;
  }
  return Close(screen, keyboard, style, kExitError);
}

}  // namespace nebula
