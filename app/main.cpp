// The entry: sets up the terminal edge, runs the menu, and turns the way the
// program ended into its closing output and exit status.
#include <unistd.h>

#include <exception>
#include <memory>

#include "app/main_menu.h"
#include "console/break_flag.h"
#include "console/console.h"
#include "console/fd_sink.h"
#include "console/keyboard.h"
#include "console/places.h"
#include "console/program_end.h"
#include "console/screen.h"
#include "console/signals.h"
#include "console/status_line.h"
#include "console/terminal.h"
#include "render/render_image.h"

int main() {
  using namespace nebula;
  InstallSignalHandlers(TerminalHooks{&RestoreTerminal, &ResumeProgramMode});
  const TerminalInfo terminal = ProbeTerminal();
  EnterProgramMode(terminal);

  FdSink output(STDOUT_FILENO);
  Screen screen(output, ScreenStyle{terminal.outputIsTerminal, terminal.colour});
  screen.SetTextAreaRows(terminal.rows > 1 ? terminal.rows - 1 : 0);
  // The bottom row shows a render's progress; only ever on a terminal.
  std::unique_ptr<StatusLine> statusLine;
  if (terminal.outputIsTerminal) {
    statusLine = std::make_unique<StatusLine>(output, screen, terminal.rows, terminal.columns);
    screen.SetBeforeClear([line = statusLine.get()] { line->FollowResize(); });
  }
  const auto keyboard = OpenStandardInput(terminal.inputIsTerminal);
  Console console(screen, *keyboard);
  console.AttachStatusLine(statusLine.get());
  const ClosingStyle closing{terminal.inputIsTerminal && terminal.outputIsTerminal};

  int status = kExitNormal;
  try {
    MainMenu(console, RenderImage);
  } catch (const ProgramEnd& end) {
    status = end.status;
  } catch (const BreakRequest&) {
    status = RunBreakSequence(screen, *keyboard, closing);
  } catch (const RuntimeError& error) {
    status = RunErrorReport(screen, *keyboard, closing, error);
  } catch (const std::exception&) {
    // Memory, threads or another of the system's stores used up, on this
    // thread or handed on from one of the render's.
    status = RunErrorReport(screen, *keyboard, closing,
                            RuntimeError(ErrorCode::OutOfStringSpace, places::kStringSpace));
  }
  RestoreTerminal();
  return status;
}
