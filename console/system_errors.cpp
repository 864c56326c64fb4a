#include "console/system_errors.h"

#include <cerrno>

namespace nebula {

namespace {

struct SystemErrorRow {
  int error;
  ErrorCode onOpen;
  ErrorCode onTransfer;
};

using enum ErrorCode;

constexpr SystemErrorRow kRows[] = {
    {ENOENT, PathNotFound, PathFileAccessError},
    {ENOTDIR, PathNotFound, PathFileAccessError},
    {ENAMETOOLONG, BadFileName, PathFileAccessError},
    {EILSEQ, BadFileName, PathFileAccessError},  // a name the file system cannot store
    {EINVAL, BadFileName, PathFileAccessError},
    {EMFILE, TooManyFiles, PathFileAccessError},
    {ENFILE, TooManyFiles, PathFileAccessError},
    // When opening, the directory takes no new entry; when writing, the
    // data finds no room.
    {ENOSPC, TooManyFiles, DiskFull},
#ifdef EDQUOT
    {EDQUOT, TooManyFiles, DiskFull},
#endif
    {EFBIG, PathFileAccessError, DiskFull},  // a file-size limit
    {EROFS, PermissionDenied, PermissionDenied},
    {ETXTBSY, PermissionDenied, PermissionDenied},  // another program holds the file
    {EPERM, PathFileAccessError, PermissionDenied},
    {EACCES, PathFileAccessError, PathFileAccessError},
    {EBADF, PathFileAccessError, PathFileAccessError},
    {ENXIO, DeviceUnavailable, DeviceIOError},
    {ENODEV, DeviceUnavailable, DeviceIOError},
    {EIO, DeviceIOError, DeviceIOError},
    {EPIPE, PathFileAccessError, DeviceIOError},
#ifdef ENOMEDIUM
    {ENOMEDIUM, DiskNotReady, DiskNotReady},
#endif
};

// Any other cause: a refusal when opening (EISDIR, ELOOP ...), a fault of
// the device when reading or writing.
constexpr SystemErrorRow kOtherwise{0, PathFileAccessError, DeviceIOError};

const SystemErrorRow& RowOf(int error) {
  for (const SystemErrorRow& row : kRows) {
    if (row.error == error) return row;
  }
  return kOtherwise;
}

}  // namespace

ErrorCode OpenFailure(int error) { return RowOf(error).onOpen; }

ErrorCode TransferFailure(int error) { return RowOf(error).onTransfer; }

}  // namespace nebula
