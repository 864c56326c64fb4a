/*
 * Maps each error code to its fixed message through one table lookup, which both what() and the
 * report line use, and throws the exception that carries code and place.
 */
#include "console/runtime_error.h"

#include <array>
#include <utility>

namespace nebula {

namespace {

// The size is written out: a surplus row fails to compile, while a missing one would leave an
// empty pair with code 0 at the end.
constexpr std::array<std::pair<ErrorCode, std::string_view>, 18> kMessages{{
    {ErrorCode::IllegalFunctionCall, "Illegal function call"},
    {ErrorCode::Overflow, "Overflow"},
    {ErrorCode::DivisionByZero, "Division by zero"},
    {ErrorCode::TypeMismatch, "Type mismatch"},
    {ErrorCode::OutOfStringSpace, "Out of string space"},
    {ErrorCode::BadFileNameOrNumber, "Bad file name or number"},
    {ErrorCode::FileAlreadyOpen, "File already open"},
    {ErrorCode::DeviceIOError, "Device I/O error"},
    {ErrorCode::DiskFull, "Disk full"},
    {ErrorCode::InputPastEndOfFile, "Input past end of file"},
    {ErrorCode::BadFileName, "Bad file name"},
    {ErrorCode::TooManyFiles, "Too many files"},
    {ErrorCode::DeviceUnavailable, "Device unavailable"},
    {ErrorCode::PermissionDenied, "Permission denied"},
    {ErrorCode::DiskNotReady, "Disk not ready"},
    {ErrorCode::DiskMediaError, "Disk-media error"},
    {ErrorCode::PathFileAccessError, "Path/File access error"},
    {ErrorCode::PathNotFound, "Path not found"},
}};

}  // namespace

std::string_view ErrorMessage(ErrorCode code) {
  for (const auto& [known, message] : kMessages) {
    if (known == code) return message;
  }
  return "Unprintable error";
}

// data() is a valid C string only because ErrorMessage returns views of whole literals, which end
// in a zero byte.
const char* RuntimeError::what() const noexcept { return ErrorMessage(code_).data(); }

void RaiseRuntimeError(ErrorCode code, Place place) { throw RuntimeError(code, place); }

}  // namespace nebula
