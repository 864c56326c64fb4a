// The terminal at the edge: whether the standard streams are terminals, raw
// keyboard mode, the scroll region that keeps the bottom row apart, and
// putting all of it back on every way out (and again after a suspension).
#pragma once

namespace nebula {

struct TerminalInfo {
  bool inputIsTerminal = false;
  bool outputIsTerminal = false;
  bool colour = true;   // false when NO_COLOR is set to a non-empty value
  bool escapes = true;  // false when TERM is unset, empty or "dumb"
  int rows = 0;         // of the output terminal; 0 when unknown
  int columns = 0;
};

// Looks at the standard streams and the environment.
TerminalInfo ProbeTerminal();

// Enters raw keyboard mode (no echo, no line editing, Ctrl+C as a plain byte,
// Ctrl+\ still the quit signal, Ctrl+Z still the suspend signal) when the
// standard input is a terminal, and sets the scroll region when the standard
// output is one that takes control sequences. Idempotent.
void EnterProgramMode(const TerminalInfo& info);

// Puts the terminal back as it was found: attributes, scroll region, cursor,
// keyboard mode, and erases the status line if one is shown.
// Async-signal-safe, so a signal handler may call it too.
void RestoreTerminal() noexcept;

// Enters program mode again after RestoreTerminal (on resuming from a
// suspension): raw keys, the scroll region for the rows last set and the
// current text colour. Async-signal-safe; does nothing when program mode was
// never entered.
void ResumeProgramMode() noexcept;

// True once after ResumeProgramMode has taken the terminal back: whatever
// the screen showed may have been written over meanwhile.
bool TakeResumed() noexcept;

// What ResumeProgramMode and RestoreTerminal need to know of the screen: the
// rows the scroll region is set for, the ANSI colour code last set (-1 for
// none), the row of a shown status line (0 for none), and whether a status
// unit has reached the terminal only in part.
void NoteScrollRows(int rows) noexcept;
void NoteTextColour(int ansiCode) noexcept;
void NoteStatusRow(int row) noexcept;
void NoteUnitOpen(bool open) noexcept;
// How often the terminal has been put back; a unit begun before a restore
// must not be finished after it.
unsigned RestoreCount() noexcept;

// The current size of the output terminal; 0 when unknown.
int TerminalRows();
int TerminalColumns();

}  // namespace nebula
