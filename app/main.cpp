// The entry: sets up the terminal edge, runs the menu, and turns the way the
// program ended into its closing output and exit status.
#include <unistd.h>

#include <exception>
#include <memory>

#include "app/command_line.h"
#include "app/main_menu.h"
#include "console/break_flag.h"
#include "console/console.h"
#include "console/fd_sink.h"
#include "console/keyboard.h"
#include "console/places.h"
#include "console/program_end.h"
#include "console/screen.h"
#include "console/signals.h"
#include "console/standard_streams.h"
#include "console/status_line.h"
#include "console/terminal.h"
#include "console/terminal_output.h"
#include "console/text_area.h"
#include "render/render_image.h"

int main(int argc, char** argv) {
  using namespace nebula;
  if (const auto status = AnswerCommandLine(argc, argv)) return *status;  // --help, --version
  const StandardStreams streams = GuardStandardStreams();
  InstallSignalHandlers(TerminalHooks{&RestoreTerminal, &ResumeProgramMode});
  const TerminalInfo terminal = ProbeTerminal();
  EnterProgramMode(terminal);

  // The bottom row shows a render's progress; only on a terminal that takes
  // control sequences, which then also shares the output with it.
  FdSink plainOutput(streams.outputClosed ? -1 : STDOUT_FILENO);
  std::unique_ptr<TerminalOutput> terminalOutput;
  std::unique_ptr<TerminalLayout> textArea;
  std::unique_ptr<StatusLine> statusLine;
  if (terminal.outputIsTerminal && terminal.escapes) {
    terminalOutput = std::make_unique<TerminalOutput>(STDOUT_FILENO);
    textArea =
        std::make_unique<TextArea>(*terminalOutput, TerminalSize{terminal.rows, terminal.columns});
    statusLine = std::make_unique<StatusLine>(*terminalOutput, *textArea, &NoteStatusRow);
  } else if (terminal.outputIsTerminal) {
    // A dumb terminal: its width still decides where the echo of an answer
    // can be written again in place.
    textArea = std::make_unique<DumbTerminalLayout>(TerminalSize{terminal.rows, terminal.columns});
  }
  OutputSink& output = terminalOutput ? static_cast<OutputSink&>(*terminalOutput) : plainOutput;
  Screen screen(output, ScreenStyle{terminal.outputIsTerminal, terminal.colour, terminal.escapes});
  screen.AttachLayout(textArea.get());
  screen.OnColour(&NoteTextColour);  // set again after a suspension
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
