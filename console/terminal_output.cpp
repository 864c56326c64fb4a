#include "console/terminal_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "console/terminal.h"

namespace nebula {

namespace {

// A second open file description of the terminal behind `fd`, non-blocking
// (the flag would be shared with the shell if set on `fd` itself), and kept
// off the standard descriptors; -1 when the terminal cannot be opened again.
int OpenNonBlocking(int fd) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  const char* name = ttyname(fd);
  int opened = -1;
  for (const char* candidate : {name, static_cast<const char*>(path)}) {
    if (candidate == nullptr) continue;
    opened = open(candidate, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (opened >= 0) break;
  }
  if (opened >= 0 && opened <= STDERR_FILENO) {
    const int moved = fcntl(opened, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    close(opened);
    opened = moved;
  }
  return opened;
}

}  // namespace

TerminalOutput::TerminalOutput(int fd) : blocking_(fd), nonBlockingFd_(OpenNonBlocking(fd)) {}

TerminalOutput::~TerminalOutput() {
  if (nonBlockingFd_ >= 0) close(nonBlockingFd_);
}

void TerminalOutput::Write(std::string_view bytes) {
  const std::lock_guard<std::mutex> lock(writing_);
  std::string owed;
  {
    const std::lock_guard<std::mutex> guard(owing_);
    if (owedSince_ == RestoreCount()) owed.swap(owed_);
    owed_.clear();
  }
  if (!owed.empty()) {
    blocking_.Write(owed);
    NoteUnitOpen(false);
  }
  blocking_.Write(bytes);
}

bool TerminalOutput::Offer(std::string_view unit) {
  const std::unique_lock<std::mutex> lock(writing_, std::try_to_lock);
  if (!lock.owns_lock() || !SendOwed()) return false;
  const std::size_t sent = TrySend(unit);
  if (sent == 0) return false;
  if (sent < unit.size()) Owe(unit.substr(sent), true);
  return true;
}

void TerminalOutput::Queue(std::string_view unit) {
  Owe(unit, false);
  const std::unique_lock<std::mutex> lock(writing_, std::try_to_lock);
  if (lock.owns_lock()) SendOwed();
}

void TerminalOutput::Owe(std::string_view rest, bool partial) {
  const std::lock_guard<std::mutex> guard(owing_);
  if (owed_.empty()) owedSince_ = RestoreCount();
  owed_.append(rest);
  if (partial) NoteUnitOpen(true);
}

bool TerminalOutput::SendOwed() {
  std::string owed;
  {
    const std::lock_guard<std::mutex> guard(owing_);
    // Begun before the terminal was put back: the restore has already
    // closed the unit, and the screen is drawn afresh.
    if (owedSince_ != RestoreCount()) owed_.clear();
    owed.swap(owed_);
  }
  if (owed.empty()) return true;
  const std::size_t sent = TrySend(owed);
  if (sent == owed.size()) {
    NoteUnitOpen(false);
    return true;
  }
  const std::lock_guard<std::mutex> guard(owing_);
  owed_.insert(0, owed, sent, std::string::npos);
  return false;
}

std::size_t TerminalOutput::TrySend(std::string_view bytes) {
  if (nonBlockingFd_ < 0) return 0;
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t written = write(nonBlockingFd_, bytes.data() + sent, bytes.size() - sent);
    if (written > 0) {
      sent += static_cast<std::size_t>(written);
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // not taking output now (EAGAIN), or failing: the console's next write tells
    }
  }
  return sent;
}

}  // namespace nebula
