// A joinable thread that starts on another core than the thread starting it.
// Started the plain way, a new thread often lands on its starter's core and
// takes it over for milliseconds, long enough to hold up every thread
// started after it. Once running, it may go to any core the process may use.
#pragma once

#include <pthread.h>

#include <functional>
#include <memory>

namespace nebula {

class WorkerThread {
 public:
  // Throws std::system_error when no thread can be started.
  explicit WorkerThread(std::function<void()> body);
  ~WorkerThread();  // joins
  WorkerThread(WorkerThread&& other) noexcept;
  WorkerThread& operator=(WorkerThread&&) = delete;
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  void Join();

 private:
  struct Start;
  static void* Run(void* start) noexcept;

  std::unique_ptr<Start> start_;
  pthread_t thread_{};
  bool joinable_ = false;
};

}  // namespace nebula
