// The break flag: set asynchronously (a signal handler, the keyboard), read and
// cleared only at check points.
#pragma once

#include <atomic>
#include <exception>

namespace nebula {

// Thrown by CheckBreak; the entry turns it into the break sequence.
class BreakRequest : public std::exception {
 public:
  const char* what() const noexcept override { return "*Break*"; }
};

// Lock-free, so a signal handler may set it.
extern std::atomic<bool> BreakRequested;
static_assert(std::atomic<bool>::is_always_lock_free);

// Sets the flag; safe to call from a signal handler.
inline void RequestBreak() noexcept { BreakRequested.store(true, std::memory_order_relaxed); }

// A check point: performs the break sequence (throws BreakRequest) when a
// break has been requested since the last check point.
inline void CheckBreak() {
  if (BreakRequested.load(std::memory_order_relaxed)) {
    BreakRequested.store(false, std::memory_order_relaxed);
    throw BreakRequest{};
  }
}

}  // namespace nebula
