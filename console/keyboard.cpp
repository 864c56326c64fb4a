#include "console/keyboard.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "console/break_flag.h"
#include "console/places.h"
#include "console/program_end.h"
#include "console/signals.h"
#include "console/terminal.h"

namespace nebula {

namespace {

// A lone Esc is told apart from the start of a key sequence by this wait.
constexpr int kEscapeWaitMs = 50;
// Longest answer line taken from a stream; the editor itself keeps 255.
constexpr std::size_t kMaxStreamLine = 65536;

enum class Readiness { Readable, TimedOut, Interrupted };

// Waits until `fd` can be read, at most `timeoutMs` (-1: for ever), or until
// a signal interrupts the wait. Every wake-up is a check point, so a break
// signal ends a blocked wait at once.
Readiness WaitReadable(int fd, int timeoutMs, Place where) {
  CheckBreak();
  pollfd fds[2] = {{fd, POLLIN, 0}, {SignalWakeFd(), POLLIN, 0}};
  const nfds_t count = SignalWakeFd() >= 0 ? 2 : 1;
  const int ready = poll(fds, count, timeoutMs);
  if (ready < 0) {
    if (errno == EINTR) {
      CheckBreak();
      return Readiness::Interrupted;
    }
    RaiseRuntimeError(ErrorCode::DeviceIOError, where);
  }
  if (count == 2 && fds[1].revents != 0) DrainSignalWake();
  CheckBreak();
  if (ready == 0) return Readiness::TimedOut;
  if (fds[0].revents != 0) return Readiness::Readable;
  return Readiness::Interrupted;
}

// One read(2), retried on EINTR; 0 at the end of the input.
std::size_t ReadSome(int fd, char* buffer, std::size_t size, Place where) {
  for (;;) {
    const ssize_t got = read(fd, buffer, size);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno == EINTR) {
      CheckBreak();
      continue;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    RaiseRuntimeError(ErrorCode::DeviceIOError, where);
  }
}

}  // namespace

// ---- Terminal -------------------------------------------------------------

bool TerminalKeyboard::Fill(int timeoutMs) {
  const Readiness readiness = WaitReadable(fd_, timeoutMs, places::kKeyInput);
  if (readiness == Readiness::Interrupted) return false;
  if (readiness == Readiness::TimedOut) {
    if (decoder_.Pending() && timeoutMs != 0) {
      for (const Key& key : decoder_.Timeout()) keys_.push_back(key);
    }
    return true;
  }
  char buffer[256];
  const std::size_t got = ReadSome(fd_, buffer, sizeof buffer, places::kKeyInput);
  if (got == 0) {
    // The terminal is gone (hang-up): nothing more will come.
    for (const Key& key : decoder_.Timeout()) keys_.push_back(key);
    if (keys_.empty()) ended_ = true;
    return true;
  }
  for (std::size_t i = 0; i < got; ++i) {
    for (const Key& key : decoder_.Feed(static_cast<std::uint8_t>(buffer[i]))) {
      keys_.push_back(key);
    }
  }
  return true;
}

Key TerminalKeyboard::WaitKey() {
  for (;;) {
    // A resume while the last key was being handled is told before the next.
    // Taken even without a hook, so that an old resume is not acted on later.
    if (TakeResumed() && wakeHook_) wakeHook_(true);
    if (!keys_.empty()) break;
    if (ended_) RaiseRuntimeError(ErrorCode::InputPastEndOfFile, places::kKeyInput);
    if (!Fill(decoder_.Pending() ? kEscapeWaitMs : -1)) {
      const bool resumed = TakeResumed();
      if (wakeHook_) wakeHook_(resumed);
    }
  }
  const Key key = keys_.front();
  keys_.pop_front();
  return key;
}

std::optional<Key> TerminalKeyboard::PollKey() {
  if (keys_.empty() && !ended_) {
    Fill(0);
    while (keys_.empty() && decoder_.Pending() && !ended_) Fill(kEscapeWaitMs);
  }
  if (keys_.empty()) {
    if (ended_) EndProgram();
    return std::nullopt;
  }
  const Key key = keys_.front();
  keys_.pop_front();
  return key;
}

bool TerminalKeyboard::KeyWaiting() {
  if (!keys_.empty() || decoder_.Pending()) return true;
  pollfd input{fd_, POLLIN, 0};
  return poll(&input, 1, 0) > 0 && (input.revents & POLLIN) != 0;
}

std::string TerminalKeyboard::ReadLine() {
  std::string line;
  for (Key key = WaitKey(); !key.IsChar(ascii::kEnter); key = WaitKey()) {
    if (key.kind == Key::Kind::Character) line += Utf8(key.character);
  }
  return line;
}

void TerminalKeyboard::SetWakeHook(WakeHook hook) {
  TakeResumed();  // a resume from before (during a render, say) is no news to the new hook
  wakeHook_ = std::move(hook);
}

void TerminalKeyboard::DiscardWaiting() {
  keys_.clear();
  decoder_ = KeyDecoder{};
  tcflush(fd_, TCIFLUSH);
}

// ---- Stream ---------------------------------------------------------------

int StreamKeyboard::NextByte() {
  while (next_ >= buffer_.size()) {
    if (ended_) return -1;
    if (WaitReadable(fd_, -1, places::kAnswerInput) == Readiness::Interrupted) continue;
    char chunk[4096];
    const std::size_t got = ReadSome(fd_, chunk, sizeof chunk, places::kAnswerInput);
    if (got == 0) {
      ended_ = true;
      return -1;
    }
    buffer_.assign(chunk, got);
    next_ = 0;
  }
  return static_cast<unsigned char>(buffer_[next_++]);
}

std::string StreamKeyboard::ReadLine() {
  std::string line;
  for (int byte = NextByte(); byte != '\n'; byte = NextByte()) {
    if (byte < 0) RaiseRuntimeError(ErrorCode::InputPastEndOfFile, places::kAnswerInput);
    if (line.size() >= kMaxStreamLine) {
      RaiseRuntimeError(ErrorCode::OutOfStringSpace, places::kAnswerInput);
    }
    line += static_cast<char>(byte);
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

std::optional<Key> StreamKeyboard::PollKey() {
  const int byte = NextByte();
  if (byte < 0) EndProgram();
  return Key::Char(static_cast<char32_t>(byte));
}

Key StreamKeyboard::WaitKey() { return *PollKey(); }

std::unique_ptr<KeyboardInput> OpenStandardInput(bool isTerminal) {
  if (isTerminal) return std::make_unique<TerminalKeyboard>(STDIN_FILENO);
  return std::make_unique<StreamKeyboard>(STDIN_FILENO);
}

}  // namespace nebula
