// Where keys and answers come from. A keyboard delivers keys one at a time
// and answers are edited; a redirected standard input delivers answer lines
// and single characters. Every wait inside is a check point.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "console/key.h"

namespace nebula {

class KeyboardInput {
 public:
  virtual ~KeyboardInput() = default;

  // True for a keyboard (answers are edited key by key), false for a stream.
  virtual bool Interactive() const = 0;

  // Keyboard: waits for the next key.
  virtual Key WaitKey() = 0;
  // Keyboard: the next waiting key, or nothing, at once. Stream: the next
  // character, waiting for it; at the end of the input the program ends.
  virtual std::optional<Key> PollKey() = 0;
  // Stream: the next line without its line end (a CR before the LF dropped);
  // "Input past end of file" when the input ends before a line feed.
  virtual std::string ReadLine() = 0;
  // Keyboard: whether another key has been typed already, so that drawing
  // can wait until the keys typed ahead are taken. False when unknown.
  virtual bool KeyWaiting() { return false; }
  // Drops every key that is waiting.
  virtual void DiscardWaiting() = 0;

  // Keyboard: run inside WaitKey whenever a signal has interrupted the wait
  // (a resize, say), with `resumed` true after the program was suspended and
  // taken the terminal back. Empty: nothing is run.
  using WakeHook = std::function<void(bool resumed)>;
  virtual void SetWakeHook(WakeHook hook) { static_cast<void>(hook); }
};

}  // namespace nebula
