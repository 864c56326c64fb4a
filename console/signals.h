// Signal handling at the edge. The break signals (SIGINT, SIGQUIT, SIGTERM)
// only set BreakRequested and wake a blocked wait through a self-pipe; they
// are installed without SA_RESTART so a blocked read returns to be checked.
// Every other signal whose default action ends the process (SIGHUP, SIGUSR1,
// SIGALRM, SIGXCPU, the real-time signals, the crash signals ...) puts the
// terminal back and then ends the process by that same signal. A resize
// (SIGWINCH) only sets a flag that the main thread takes. Ctrl+Z (SIGTSTP)
// puts the terminal back before the process stops and enters program mode
// again once it is continued. A signal ignored when the program starts stays
// ignored (nohup, background jobs), the crash signals aside.
#pragma once

#include <chrono>

namespace nebula {

struct TerminalHooks {
  // Puts the terminal back; run from the handler of an ending signal before
  // its default action, and of SIGTSTP before the process stops.
  void (*restore)() noexcept = nullptr;
  // Enters program mode again; run from the SIGTSTP handler once the
  // process is continued.
  void (*resume)() noexcept = nullptr;
};

// Installs the handlers; call once at start. The hooks must only use
// async-signal-safe calls.
void InstallSignalHandlers(TerminalHooks hooks);

// The read end of the self-pipe: readable after any handled signal. Waits
// poll it beside their own descriptor.
int SignalWakeFd();

// Empties the self-pipe after a wake-up.
void DrainSignalWake();

// The time the process has spent stopped after Ctrl+Z so far. A clock that
// leaves it out measures only the time the program has been running.
std::chrono::nanoseconds SuspendedTime();

// True once after the terminal has changed size (or the program has been
// resumed, when it may have), false otherwise.
bool TakeResizeRequest();

}  // namespace nebula
