#include "console/fd_sink.h"

#include <unistd.h>

#include <cerrno>

#include "console/places.h"
#include "console/runtime_error.h"

namespace nebula {

namespace {

ErrorCode OutputError(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return ErrorCode::DiskFull;
    case EROFS:
    case EPERM:
      return ErrorCode::PermissionDenied;
    case EBADF:
    case EACCES:
      return ErrorCode::PathFileAccessError;
    default:  // EIO, EPIPE and the rest: the device failed
      return ErrorCode::DeviceIOError;
  }
}

}  // namespace

void FdSink::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd_, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      RaiseRuntimeError(OutputError(errno), places::kConsoleOutput);
    }
    if (written == 0) RaiseRuntimeError(ErrorCode::DiskFull, places::kConsoleOutput);
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace nebula
