// The waiting between the stages of the parallel render, written once: one
// lock for what the stages share, one wake-up for the threads that wait for
// work (a chunk to trace, a commit to help with), one for the committing
// thread, which waits for results. The committing thread never sleeps longer
// than kPoll at a time, so that a break, or a failure on another thread, is
// acted upon within a few milliseconds.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>

namespace nebula {

class StageWaits {
 public:
  static constexpr std::chrono::milliseconds kPoll{5};

  // The lock is held for a fraction of a microsecond at a time, thousands of
  // times a render: a short spin before sleeping on it spares the waiter and
  // the holder a call into the kernel each.
  std::unique_lock<std::mutex> Lock() {
    for (int spin = 0; spin < kSpinsBeforeSleep; ++spin) {
      if (mutex_.try_lock()) return std::unique_lock(mutex_, std::adopt_lock);
      PauseSpin();
    }
    return std::unique_lock(mutex_);
  }

  // Any thread but the committing one, with the lock: waits until `ready`
  // holds (checked with the lock held) or the render stops; false once it
  // has stopped.
  template <typename Ready>
  bool AwaitWork(std::unique_lock<std::mutex>& lock, Ready ready) {
    ++idle_;
    workReady_.wait(lock, [&] { return stopped_.load() || ready(); });
    --idle_;
    return !stopped_.load();
  }

  // The committing thread, with the lock: waits until `ready()` gives a
  // value that is true and returns it, calling `poll` without the lock
  // before every look and at least every kPoll. `poll` may throw. What
  // `ready` reads without the lock must be stored before a WakeCommitter.
  template <typename Ready, typename Poll>
  auto AwaitResult(std::unique_lock<std::mutex>& lock, Ready ready, Poll poll) {
    for (;;) {
      lock.unlock();
      poll();
      lock.lock();
      // Told before the look: a result stored after it then wakes this thread.
      committerWaits_.store(true);
      if (auto result = ready()) {
        committerWaits_.store(false);
        return result;
      }
      resultReady_.wait_for(lock, kPoll);
      committerWaits_.store(false);
    }
  }

  // Wakes every thread waiting for work.
  void WakeWorkers() { workReady_.notify_all(); }
  // Wakes one, when one waits: releases the lock.
  void WakeOneWorker(std::unique_lock<std::mutex>& lock) {
    const bool waiting = idle_ > 0;
    lock.unlock();
    if (waiting) workReady_.notify_one();
  }
  // Without the lock, after storing a result: wakes the committing thread
  // when it waits. Only then is the lock taken, so that the wake cannot fall
  // between its look and its wait.
  void WakeCommitter() {
    if (!committerWaits_.load()) return;
    { std::lock_guard lock(mutex_); }
    resultReady_.notify_all();
  }

  // Every thread stops waiting and tracing; the tracers poll this flag.
  void Stop();
  const std::atomic<bool>& StopFlag() const { return stopped_; }

  // A failure outside the sampling order on any thread (no memory, no
  // thread): the first is kept, and everything stops.
  void Fail(std::exception_ptr failure);
  // On the committing thread: raises that failure, if there was one.
  void RaiseFailure();

 private:
  static constexpr int kSpinsBeforeSleep = 64;
  static void PauseSpin() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }

  std::mutex mutex_;
  std::condition_variable workReady_;
  std::condition_variable resultReady_;
  std::atomic<bool> stopped_{false};
  std::atomic<bool> failed_{false};
  std::atomic<bool> committerWaits_{false};  // set with the lock
  std::exception_ptr failure_;               // with the lock
  int idle_ = 0;                             // threads waiting for work
};

}  // namespace nebula
