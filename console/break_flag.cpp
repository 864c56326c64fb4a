/*
 * Holds the single process-wide flag that RequestBreak sets and CheckBreak clears.
 */
#include "console/break_flag.h"

namespace nebula {

std::atomic<bool> BreakRequested{false};

}  // namespace nebula
