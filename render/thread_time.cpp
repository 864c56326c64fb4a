/*
 * Reads the calling thread's processor clock and joins seconds and nanoseconds into one double.
 */
#include "render/thread_time.h"

#include <time.h>

namespace nebula {

double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

}  // namespace nebula
