#include "console/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "console/break_flag.h"

namespace nebula {

namespace {

int wakePipe[2] = {-1, -1};
void (*fatalHook)() noexcept = nullptr;

void WakeWaiters() {
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = write(wakePipe[1], &byte, 1);
  errno = saved;
}

extern "C" void OnBreakSignal(int) {
  RequestBreak();
  WakeWaiters();
}

extern "C" void OnFatalSignal(int signal) {
  if (fatalHook != nullptr) fatalHook();
  // The default action, now with the terminal restored.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
  raise(signal);
}

void Install(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocked wait returns to its check point
  sigaction(signal, &action, nullptr);
}

}  // namespace

void InstallSignalHandlers(void (*onFatal)() noexcept) {
  if (wakePipe[0] < 0 && pipe(wakePipe) == 0) {
    for (const int fd : wakePipe) {
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
      fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
  }
  fatalHook = onFatal;
  for (const int signal : {SIGINT, SIGQUIT, SIGTERM}) Install(signal, OnBreakSignal);
  for (const int signal : {SIGHUP, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
    Install(signal, OnFatalSignal);
  }
  // A file-size limit shows as "Disk full", a closed pipe as a failed write.
  ::signal(SIGXFSZ, SIG_IGN);
  ::signal(SIGPIPE, SIG_IGN);
}

int SignalWakeFd() { return wakePipe[0]; }

void DrainSignalWake() {
  char buffer[64];
  while (read(wakePipe[0], buffer, sizeof buffer) > 0) {
  }
}

}  // namespace nebula
