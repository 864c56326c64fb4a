// The number of threads a render uses: NEBULA_THREADS when sane, else one per
// processor the program may run on; a refused setting is told on stderr.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sched.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "e2e/child_process.h"
#include "e2e/transcript.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

// About a second of tracing on one thread.
const std::string kRender = "1\nthreads\n256\n\n\n0.75\n\n";
const std::string kSmallRender = "1\nsmall\n64\n\n50\n5\n\n";

// The processors this test may run on.
std::vector<int> OwnProcessors() {
  cpu_set_t mask;
  CPU_ZERO(&mask);
  std::vector<int> processors;
  if (sched_getaffinity(0, sizeof mask, &mask) != 0) return processors;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &mask)) processors.push_back(cpu);
  }
  return processors;
}

// Runs this test on the first `count` of its processors while alive; the
// children it starts keep that affinity.
class NarrowedAffinity {
 public:
  explicit NarrowedAffinity(std::size_t count) {
    sched_getaffinity(0, sizeof saved_, &saved_);
    cpu_set_t narrowed;
    CPU_ZERO(&narrowed);
    const std::vector<int> processors = OwnProcessors();
    for (std::size_t i = 0; i < count && i < processors.size(); ++i)
      CPU_SET(processors[i], &narrowed);
    EXPECT_EQ(sched_setaffinity(0, sizeof narrowed, &narrowed), 0);
  }
  ~NarrowedAffinity() { sched_setaffinity(0, sizeof saved_, &saved_); }
  NarrowedAffinity(const NarrowedAffinity&) = delete;
  NarrowedAffinity& operator=(const NarrowedAffinity&) = delete;

 private:
  cpu_set_t saved_;
};

ChildOptions Through(const TempDirectory& directory, std::vector<std::string> environment = {}) {
  ChildOptions options;
  options.workingDirectory = directory.Path();
  options.environment = std::move(environment);
  return options;
}

int TaskCount(pid_t pid) {
  DIR* tasks = opendir(("/proc/" + std::to_string(pid) + "/task").c_str());
  if (tasks == nullptr) return 0;
  int count = 0;
  while (const dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(tasks);
  return count;
}

// The most threads the program runs at once while it renders kRender.
int MostThreadsWhileRendering(ChildProcess& child) {
  child.Write(kRender);
  EXPECT_TRUE(child.WaitFor("Meditating... \n"));
  int most = TaskCount(child.Pid());
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  // A render that ends early (an error report) ends the output too: stop
  // there rather than polling a gone child until the deadline.
  while (!child.WaitFor("Rendering finished", 5ms) && !child.Ended() &&
         std::chrono::steady_clock::now() < deadline) {
    most = std::max(most, TaskCount(child.Pid()));
  }
  child.Write("x0\n");
  EXPECT_EQ(child.Wait(), 0) << child.Output();
  return most;
}

int MostThreads(const std::vector<std::string>& environment) {
  TempDirectory directory;
  ChildProcess child(Through(directory, environment));
  return MostThreadsWhileRendering(child);
}

TEST(ThreadCount, DefaultIsOnePerProcessorOfTheAffinity) {
  const std::size_t own = OwnProcessors().size();
  if (own < 2) GTEST_SKIP() << "needs two processors to narrow to one";
  const int oneThread = MostThreads({"NEBULA_THREADS=1"});
  const int twoThreads = MostThreads({"NEBULA_THREADS=2"});
  ASSERT_LT(oneThread, twoThreads);
  for (std::size_t processors = 1; processors <= 2 && processors < own; ++processors) {
    TempDirectory directory;
    const NarrowedAffinity narrowed(processors);
    ChildProcess child(Through(directory));
    EXPECT_EQ(MostThreadsWhileRendering(child), processors == 1 ? oneThread : twoThreads)
        << processors << " processors";
  }
}

// A refused setting: one line on stderr, the default count, and the same
// transcript on stdout as without the setting.
TEST(ThreadCount, RefusedSettingIsToldOnStderrOnce) {
  const std::size_t processors = std::min<std::size_t>(OwnProcessors().size(), 2);
  const std::string input = kSmallRender + "x0\n";
  TempDirectory plainDirectory;
  const RunResult plain = RunWithInput(input, plainDirectory.Path());
  ASSERT_EQ(plain.status, 0);
  for (const std::string value : {"abc", "0", "-3", "2x", "100000"}) {
    TempDirectory directory;
    const NarrowedAffinity narrowed(processors);
    ChildOptions options = Through(directory, {"NEBULA_THREADS=" + value});
    options.shellSetup = "exec 2>stderr.txt";
    ChildProcess child(options);
    child.Write(input);
    child.CloseInput();
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_EQ(child.Output(), plain.output) << value;
    EXPECT_EQ(ReadFileBytes(directory.Path() / "stderr.txt"),
              "nebulastrographicon: NEBULA_THREADS=\"" + value +
                  "\" is not a whole number from 1 to 1024; using " + std::to_string(processors) +
                  (processors == 1 ? " thread" : " threads") + " instead\n");
  }
}

// A sane setting says nothing on stderr.
TEST(ThreadCount, SaneSettingIsQuiet) {
  TempDirectory directory;
  ChildOptions options = Through(directory, {"NEBULA_THREADS=3"});
  options.shellSetup = "exec 2>stderr.txt";
  ChildProcess child(options);
  child.Write(kSmallRender + "x0\n");
  child.CloseInput();
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_EQ(ReadFileBytes(directory.Path() / "stderr.txt"), "");
}

}  // namespace
}  // namespace e2e
