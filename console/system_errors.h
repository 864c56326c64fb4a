// The run-time error that a failed system call on a file stands for: one
// table for the image file and for the console's redirected output, so that
// the same cause gives the same report wherever it is met.
#pragma once

#include "console/runtime_error.h"

namespace nebula {

// A file could not be opened or created (errno of open).
ErrorCode OpenFailure(int error);

// A read or a write of an open file failed (errno of read, write, close).
ErrorCode TransferFailure(int error);

}  // namespace nebula
