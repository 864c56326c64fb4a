/*
 * Loops over write(2) until the whole buffer is out; any error but EINTR leaves through
 * RaiseRuntimeError.
 */
#include "console/fd_sink.h"

#include <unistd.h>

#include <cerrno>

#include "console/places.h"
#include "console/runtime_error.h"
#include "console/system_errors.h"

namespace nebula {

void FdSink::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd_, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      RaiseRuntimeError(TransferFailure(errno), places::kConsoleOutput);
    }
    // Zero bytes taken would leave `bytes` as long as before, so going on could loop for ever.
    if (written == 0) RaiseRuntimeError(ErrorCode::DiskFull, places::kConsoleOutput);
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace nebula
