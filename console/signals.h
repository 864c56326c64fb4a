// Signal handling at the edge. The break signals (SIGINT, SIGQUIT, SIGTERM)
// only set BreakRequested and wake a blocked wait through a self-pipe; they
// are installed without SA_RESTART so a blocked read returns to be checked.
#pragma once

namespace nebula {

// Installs the handlers; call once at start. `onFatal` is run from the
// handler of a crash signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) and of
// SIGHUP before the default action, and must only use async-signal-safe
// calls; it is there to put the terminal back.
void InstallSignalHandlers(void (*onFatal)() noexcept);

// The read end of the self-pipe: readable after any handled signal. Waits
// poll it beside their own descriptor.
int SignalWakeFd();

// Empties the self-pipe after a wake-up.
void DrainSignalWake();

}  // namespace nebula
