#include "render/parallel/worker_thread.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <vector>

namespace nebula {
namespace {

// Started away from its starter's core, a thread may then run on every core
// the starter may: its placement is a hint, not a limit.
TEST(WorkerThread, RunsItsBodyOnTheStartersCores) {
  cpu_set_t starters{};
  ASSERT_EQ(sched_getaffinity(0, sizeof starters, &starters), 0);
  cpu_set_t seen{};
  std::atomic<int> runs{0};
  {
    WorkerThread thread([&] {
      sched_getaffinity(0, sizeof seen, &seen);
      ++runs;
    });
    thread.Join();
  }
  EXPECT_EQ(runs.load(), 1);
  EXPECT_TRUE(CPU_EQUAL(&seen, &starters));
}

// Moved into a growing vector and left to the destructor, every thread is
// joined once.
TEST(WorkerThread, MovedThreadsAreJoinedByTheirLastOwner) {
  std::atomic<int> runs{0};
  {
    std::vector<WorkerThread> threads;
    for (int i = 0; i < 20; ++i) threads.emplace_back([&runs] { ++runs; });
    threads.front().Join();
  }
  EXPECT_EQ(runs.load(), 20);
}

}  // namespace
}  // namespace nebula
