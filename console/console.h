// The console operations that every other room prints, asks and waits
// through. One Console stands for the one text console of the run.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace nebula {

class Screen;
class KeyboardInput;
class StatusLine;

enum class Ending { LineEnd, SameLine };

class Console {
 public:
  Console(Screen& screen, KeyboardInput& keyboard) : screen_(screen), keyboard_(keyboard) {}

  void ClearScreen();
  void SetTextColor(int colour);
  void PrintText(std::string_view text, Ending ending);
  void PrintReal(float value, Ending ending);
  void PrintInteger(std::int16_t value, Ending ending);
  void SoundBell();

  // ReadAnswer for each kind: asks until the answer reads as one item.
  float ReadReal(std::string_view prompt);
  std::int16_t ReadInteger(std::string_view prompt);
  std::string ReadText(std::string_view prompt);

  // The next key as a text (empty when none is waiting, at once).
  std::string PollKey();
  // Waits for a key and discards it; the same as polling until a key comes,
  // without spinning.
  void WaitForKey();

  int CursorColumn() const;

  // The bottom-row status line of a render, when the output is a terminal;
  // nullptr otherwise. Attached once by the entry.
  void AttachStatusLine(StatusLine* line) { statusLine_ = line; }
  StatusLine* Status() const { return statusLine_; }

 private:
  // One answer through the conversion `convert`, asked again after "Redo
  // from start" until it is accepted.
  template <typename Convert>
  auto ReadAnswer(std::string_view prompt, Convert convert);

  Screen& screen_;
  KeyboardInput& keyboard_;
  StatusLine* statusLine_ = nullptr;
};

}  // namespace nebula
