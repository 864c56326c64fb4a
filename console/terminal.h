// The terminal at the edge: whether the standard streams are terminals, raw
// keyboard mode, the scroll region that keeps the bottom row apart, and
// putting all of it back on every way out.
#pragma once

namespace nebula {

struct TerminalInfo {
  bool inputIsTerminal = false;
  bool outputIsTerminal = false;
  bool colour = true;  // false when NO_COLOR is set to a non-empty value
  int rows = 0;        // of the output terminal; 0 when unknown
};

// Looks at the standard streams and the environment.
TerminalInfo ProbeTerminal();

// Enters raw keyboard mode (no echo, no line editing, Ctrl+C as a plain byte,
// Ctrl+\ still the quit signal) when the standard input is a terminal, and
// sets the scroll region when the standard output is one. Idempotent.
void EnterProgramMode(const TerminalInfo& info);

// Puts the terminal back as it was found: attributes, scroll region, cursor,
// keyboard mode. Async-signal-safe, so a signal handler may call it too.
void RestoreTerminal() noexcept;

// The current rows of the output terminal; 0 when unknown.
int TerminalRows();

}  // namespace nebula
