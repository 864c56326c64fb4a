// What the tests of the two answer echoes share: a keyboard that plays a
// script of keys, the keys and prompts they type, and the layout a plain
// screen gives a line, to hold a model of the terminal against.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "console/key.h"
#include "console/keyboard_input.h"
#include "console/screen.h"
#include "e2e/screen_model.h"

namespace nebula {

// Keys handed out one at a time, then Enter; `look` sees the screen before
// each key after the first. With `typedAhead` every key but Enter is already
// waiting when the one before it is taken.
class ScriptedKeyboard : public KeyboardInput {
 public:
  ScriptedKeyboard(std::vector<Key> keys, bool typedAhead,
                   std::function<void(std::size_t keysTaken)> look = {})
      : keys_(std::move(keys)), typedAhead_(typedAhead), look_(std::move(look)) {}
  bool Interactive() const override { return true; }
  Key WaitKey() override {
    if (taken_ > 0 && look_) look_(taken_);
    if (taken_ == keys_.size()) {
      ++taken_;
      return Key::Char(ascii::kEnter);
    }
    return keys_[taken_++];
  }
  std::optional<Key> PollKey() override { return WaitKey(); }
  std::string ReadLine() override { return {}; }
  bool KeyWaiting() override { return typedAhead_ && taken_ < keys_.size(); }
  void DiscardWaiting() override {}
  void SetWakeHook(WakeHook hook) override { hook_ = std::move(hook); }
  // As a resize or a resume while waiting for a key.
  void Wake(bool resumed) { hook_(resumed); }

 private:
  std::vector<Key> keys_;
  bool typedAhead_;
  std::function<void(std::size_t)> look_;
  std::size_t taken_ = 0;
  WakeHook hook_;
};

inline std::vector<Key> Chars(const std::string& text) {
  std::vector<Key> keys;
  for (const char c : text) keys.push_back(Key::Char(static_cast<char32_t>(c)));
  return keys;
}

inline std::vector<Key> operator+(std::vector<Key> a, const std::vector<Key>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

inline const Key kLeft = Key::Extended(scan::kLeft);
inline const Key kRight = Key::Extended(scan::kRight);
inline const Key kHome = Key::Extended(scan::kHome);
inline const Key kEnd = Key::Extended(scan::kEnd);
inline const Key kDelete = Key::Extended(scan::kDelete);
inline const Key kInsert = Key::Extended(scan::kInsert);
inline const Key kBackspace = Key::Char(ascii::kBackspace);
inline const Key kEscape = Key::Char(ascii::kEscape);

inline const std::string kNamePrompt = "                 Bitmap name (bdb000) : ";  // 40 characters
inline const std::string kNmaxPrompt = "                 Nmax (10000) : ";          // 32 characters

// The bytes as the terminal gets them: the line discipline turns "\n" into "\r\n".
inline std::string OnTheWire(const std::string& bytes) {
  std::string wire;
  for (const char c : bytes) {
    if (c == '\n') wire += '\r';
    wire += c;
  }
  return wire;
}

// How a plain (redirected) screen writes `text` from the start of a line.
inline std::string PlainLines(const std::u32string& text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i > 0 && i % Screen::kLineWidth == 0) bytes += "\r\n";
    bytes += static_cast<char>(text[i]);
  }
  return bytes;
}

// Where the next character goes: a wrap that waits counts as the next row.
inline std::pair<int, int> NextCell(const e2e::ScreenModel& model) {
  if (model.WrapPending()) return {model.CursorRow() + 1, 0};
  return {model.CursorRow(), model.CursorColumn()};
}

inline std::u32string Widen(const std::string& text) { return {text.begin(), text.end()}; }

}  // namespace nebula
