#include "console/signals.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <initializer_list>

#include "console/break_flag.h"

namespace nebula {

namespace {

int wakePipe[2] = {-1, -1};
TerminalHooks terminalHooks;
std::atomic<bool> resizeRequested{false};
std::atomic<std::int64_t> suspendedNanoseconds{0};
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<std::int64_t>::is_always_lock_free);

std::int64_t MonotonicNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);  // async-signal-safe
  return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

void WakeWaiters() {
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = write(wakePipe[1], &byte, 1);
  errno = saved;
}

void Install(int signal, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  sigaction(signal, &action, nullptr);
}

// A signal that the parent ignored stays ignored: nohup's SIGHUP, and the
// SIGINT and SIGQUIT of a background job of a shell without job control, are
// meant not to reach the program.
bool Ignored(int signal) {
  struct sigaction current {};
  return sigaction(signal, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) == 0 &&
         current.sa_handler == SIG_IGN;
}

void InstallUnlessIgnored(int signal, void (*handler)(int), int flags) {
  if (!Ignored(signal)) Install(signal, handler, flags);
}

// Signals sent from outside whose default action ends the process. A crash
// signal (below) is always handled: one raised by a fault is delivered
// whatever its disposition.
constexpr int kEndingSignals[] = {
    SIGHUP, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGIO,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};

extern "C" void OnBreakSignal(int) {
  RequestBreak();
  WakeWaiters();
}

extern "C" void OnFatalSignal(int signal) {
  if (terminalHooks.restore != nullptr) terminalHooks.restore();
  // The default action, now with the terminal restored.
  Install(signal, SIG_DFL, 0);
  raise(signal);
}

extern "C" void OnResize(int) {
  resizeRequested.store(true);
}

void InstallSuspendHandler();

// Stops with the terminal as the shell expects it, and takes it back when
// continued. The stop happens inside the handler: SIGTSTP is unblocked and
// raised with its default action, and the process stops right there (or goes
// straight on where a stop is not allowed, an orphaned process group).
extern "C" void OnSuspend(int) {
  const int saved = errno;
  if (terminalHooks.restore != nullptr) terminalHooks.restore();
  Install(SIGTSTP, SIG_DFL, 0);
  sigset_t suspend;
  sigemptyset(&suspend);
  sigaddset(&suspend, SIGTSTP);
  pthread_sigmask(SIG_UNBLOCK, &suspend, nullptr);
  const std::int64_t stopped = MonotonicNanoseconds();
  raise(SIGTSTP);
  suspendedNanoseconds.fetch_add(MonotonicNanoseconds() - stopped);
  InstallSuspendHandler();
  if (terminalHooks.resume != nullptr) terminalHooks.resume();
  resizeRequested.store(true);  // the size may have changed while stopped
  errno = saved;
}

// The status line is drawn again at its next update, at the size of now.
extern "C" void OnContinue(int) {
  resizeRequested.store(true);
}

void InstallSuspendHandler() {
  Install(SIGTSTP, OnSuspend, SA_RESTART);
}

}  // namespace

void InstallSignalHandlers(TerminalHooks hooks) {
  if (wakePipe[0] < 0 && pipe(wakePipe) == 0) {
    for (const int fd : wakePipe) {
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
      fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
  }
  terminalHooks = hooks;
  // No SA_RESTART: a blocked wait returns to its check point.
  for (const int signal : {SIGINT, SIGQUIT, SIGTERM}) {
    InstallUnlessIgnored(signal, OnBreakSignal, 0);
  }
  for (const int signal : kEndingSignals) InstallUnlessIgnored(signal, OnFatalSignal, 0);
#ifdef SIGRTMIN
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
    InstallUnlessIgnored(signal, OnFatalSignal, 0);
  }
#endif
  for (const int signal : kCrashSignals) Install(signal, OnFatalSignal, 0);
  // These only note what happened; an interrupted call just goes on.
  Install(SIGWINCH, OnResize, SA_RESTART);
  Install(SIGCONT, OnContinue, SA_RESTART);
  if (!Ignored(SIGTSTP)) InstallSuspendHandler();
  // A file-size limit shows as "Disk full", a closed pipe as a failed write:
  // both end the program with a report rather than by the signal.
  ::signal(SIGXFSZ, SIG_IGN);
  ::signal(SIGPIPE, SIG_IGN);
}

int SignalWakeFd() {
  return wakePipe[0];
}

void DrainSignalWake() {
  char buffer[64];
  while (read(wakePipe[0], buffer, sizeof buffer) > 0) {
  }
}

std::chrono::nanoseconds SuspendedTime() {
  return std::chrono::nanoseconds(suspendedNanoseconds.load());
}

bool TakeResizeRequest() {
  return resizeRequested.exchange(false);
}

}  // namespace nebula
