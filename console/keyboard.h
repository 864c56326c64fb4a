// The standard input as the program's keyboard: raw terminal keys, or a
// redirected stream of answer lines.
#pragma once

#include <deque>
#include <memory>
#include <string>

#include "console/key_decoder.h"
#include "console/keyboard_input.h"

namespace nebula {

// Keys from a terminal in raw mode.
class TerminalKeyboard : public KeyboardInput {
 public:
  explicit TerminalKeyboard(int fd) : fd_(fd) {}
  bool Interactive() const override { return true; }
  Key WaitKey() override;
  std::optional<Key> PollKey() override;
  std::string ReadLine() override;
  bool KeyWaiting() override;
  void DiscardWaiting() override;
  void SetWakeHook(WakeHook hook) override;

 private:
  // Reads what is there (waiting up to `timeoutMs`, -1 for ever) into keys_;
  // false when a signal cut the wait short.
  bool Fill(int timeoutMs);

  int fd_;
  WakeHook wakeHook_;
  KeyDecoder decoder_;
  std::deque<Key> keys_;
  bool ended_ = false;
};

// Answer lines and characters from a redirected standard input.
class StreamKeyboard : public KeyboardInput {
 public:
  explicit StreamKeyboard(int fd) : fd_(fd) {}
  bool Interactive() const override { return false; }
  Key WaitKey() override;
  std::optional<Key> PollKey() override;
  std::string ReadLine() override;
  void DiscardWaiting() override {}

 private:
  // The next byte, or -1 at the end of the input.
  int NextByte();

  int fd_;
  std::string buffer_;
  std::size_t next_ = 0;
  bool ended_ = false;
};

// The keyboard for the standard input as it is.
std::unique_ptr<KeyboardInput> OpenStandardInput(bool isTerminal);

}  // namespace nebula
