// The threads that trace beside the calling one. A thread that cannot be
// started is no failure: the render goes on with those that did. Whatever
// a thread's work raises, but the stop of its trace, goes to the stages'
// waits, which stop everything and hand it to the calling thread.
#pragma once

#include <functional>
#include <vector>

#include "render/parallel/stage_waits.h"
#include "render/parallel/worker_thread.h"

namespace nebula {

class WorkerCrew {
 public:
  // At most `startable` threads start, commit helpers counted (tests make
  // it small).
  WorkerCrew(StageWaits& waits, unsigned startable) : waits_(waits), startsLeft_(startable) {}
  ~WorkerCrew();  // stops the stages and joins
  WorkerCrew(const WorkerCrew&) = delete;
  WorkerCrew& operator=(const WorkerCrew&) = delete;

  // False when no thread could be started.
  bool Start(std::function<void()> work);
  unsigned Size() const { return static_cast<unsigned>(threads_.size()); }
  // Threads that may yet start, for the commit's helpers; taken from the
  // crew's allowance.
  unsigned TakeStarts(unsigned wanted);
  void Join();

 private:
  StageWaits& waits_;
  unsigned startsLeft_;
  std::vector<WorkerThread> threads_;
};

}  // namespace nebula
