// Run-time errors: raised by message, never returned. A failure travels as an
// exception to the entry, which writes the one-line report and ends the run.
#pragma once

#include <cstdint>
#include <exception>
#include <string_view>

namespace nebula {

enum class ErrorCode : int {
  IllegalFunctionCall = 5,
  Overflow = 6,
  DivisionByZero = 11,
  TypeMismatch = 13,
  OutOfStringSpace = 14,
  BadFileNameOrNumber = 52,
  FileAlreadyOpen = 55,
  DeviceIOError = 57,
  DiskFull = 61,
  InputPastEndOfFile = 62,
  BadFileName = 64,
  TooManyFiles = 67,
  DeviceUnavailable = 68,
  PermissionDenied = 70,
  DiskNotReady = 71,
  DiskMediaError = 72,
  PathFileAccessError = 75,
  PathNotFound = 76,
};

// The message shown for an error code.
std::string_view ErrorMessage(ErrorCode code);

// Where a failure happened: a routine number and a site within it, shown in
// the report as "RRRR:SSSS". The numbers are fixed in each room's places
// header, so a report names the same place in every build.
struct Place {
  std::uint16_t routine = 0;
  std::uint16_t site = 0;
  friend bool operator==(const Place&, const Place&) = default;
};

class RuntimeError : public std::exception {
 public:
  RuntimeError(ErrorCode code, Place place) : code_(code), place_(place) {}
  ErrorCode code() const { return code_; }
  Place place() const { return place_; }
  const char* what() const noexcept override;

 private:
  ErrorCode code_;
  Place place_;
};

// Does not return: throws RuntimeError, which the entry turns into the report.
[[noreturn]] void RaiseRuntimeError(ErrorCode code, Place place);

}  // namespace nebula
