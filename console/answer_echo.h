// The echo of an answer being edited on a terminal: the answer runs on after
// the prompt over as many 80-column lines as it needs, and every change is
// drawn in place with relative cursor moves, so it works wherever the prompt
// stands and whatever the terminal has scrolled.
#pragma once

#include <string>

namespace nebula {

class Screen;

class AnswerEcho {
 public:
  // The answer starts at the screen's current cursor column.
  explicit AnswerEcho(Screen& screen);

  // Shows `text` (code points) with the cursor on `position`.
  void Show(const std::u32string& text, std::size_t position);
  // Puts the cursor after the whole answer, as Enter and a break leave it.
  void MoveToEnd();

 private:
  // Moves the terminal's cursor to the character slot `slot` counted from
  // the start of the prompt's line.
  void MoveTo(std::size_t slot);

  Screen& screen_;
  std::size_t start_;     // slot of the answer's first character
  std::size_t shown_ = 0;  // characters on the screen
  std::size_t cursor_;    // where the cursor stands, in written characters
  std::u32string text_;   // the answer as last shown
};

}  // namespace nebula
