#include "console/signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace nebula {
namespace {

// A child stops itself with Ctrl+Z's signal and is continued 300 ms later:
// the time it spent stopped is counted, and nothing else is.
TEST(Signals, CountsTheTimeSpentSuspended) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setpgid(0, 0);  // a group of its own, whose parent is outside it: it may stop
    InstallSignalHandlers(TerminalHooks{});
    const auto before = SuspendedTime();
    raise(SIGTSTP);
    const auto suspended = SuspendedTime() - before;
    const bool counted = suspended >= std::chrono::milliseconds(250) &&
                         suspended < std::chrono::seconds(30) && before.count() == 0;
    _exit(counted ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
  ASSERT_TRUE(WIFSTOPPED(status));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  kill(child, SIGCONT);
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace nebula
