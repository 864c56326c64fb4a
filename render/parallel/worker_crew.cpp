/*
 * Starts worker threads against one shared allowance, passes what their work throws to the stage
 * waits, and joins them, stopping the stages first when the crew is destroyed.
 */
#include "render/parallel/worker_crew.h"

#include <algorithm>
#include <system_error>

#include "render/orbit/trace_settings.h"

namespace nebula {

WorkerCrew::~WorkerCrew() {
  waits_.Stop();
  Join();
}

bool WorkerCrew::Start(std::function<void()> work) {
  if (startsLeft_ == 0) return false;
  try {
    threads_.emplace_back([this, work = std::move(work)] {
      try {
        work();
      } catch (const TraceStopped&) {
        // The render stops: nothing to hand on.
      } catch (...) {
        waits_.Fail(std::current_exception());
      }
    });
  } catch (const std::system_error&) {
    // The whole allowance goes, so later Start calls return false without another attempt and
    // TakeStarts grants none.
    startsLeft_ = 0;
    return false;
  }
  --startsLeft_;
  return true;
}

unsigned WorkerCrew::TakeStarts(unsigned wanted) {
  const unsigned taken = std::min(wanted, startsLeft_);
  startsLeft_ -= taken;
  return taken;
}

void WorkerCrew::Join() {
  for (WorkerThread& thread : threads_) thread.Join();
  threads_.clear();
}

}  // namespace nebula
