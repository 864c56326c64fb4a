/*
 * Stopping sets a flag and wakes workers and committer alike; a failure is stored before that, so
 * the committing thread can rethrow it.
 */
#include "render/parallel/stage_waits.h"

namespace nebula {

void StageWaits::Stop() {
  {
    std::lock_guard lock(mutex_);  // so that no waiting thread misses it
    stopped_.store(true);
  }
  workReady_.notify_all();
  resultReady_.notify_all();
}

void StageWaits::Fail(std::exception_ptr failure) {
  {
    std::lock_guard lock(mutex_);
    if (!failure_) failure_ = std::move(failure);
    failed_.store(true);
  }
  // Only after the block above has released the mutex: Stop locks it again, and it is not
  // recursive.
  Stop();
}

void StageWaits::RaiseFailure() {
  if (!failed_.load()) return;
  std::exception_ptr failure;
  {
    std::lock_guard lock(mutex_);
    failure = failure_;
  }
  std::rethrow_exception(failure);
}

}  // namespace nebula
