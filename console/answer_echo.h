// The echo of an answer being edited on a terminal: the answer runs on after
// the prompt over as many 80-column lines as it needs, and every change is
// drawn in place with relative cursor moves, so it works wherever the prompt
// stands and whatever the terminal has scrolled.
//
// The 80-column screen model decides where the answer's lines end; the
// terminal's own width decides on which row each character stands, since a
// terminal narrower than 80 columns wraps each line of the model again.
#pragma once

#include <cstddef>
#include <string>

namespace nebula {

class Screen;

class AnswerEcho {
 public:
  // The answer starts at the screen's current cursor column, on a terminal
  // as wide as the screen says.
  explicit AnswerEcho(Screen& screen);

  // Shows `text` (code points) with the cursor on `position`.
  void Show(const std::u32string& text, std::size_t position);
  // Puts the cursor after the whole answer, as Enter and a break leave it.
  void MoveToEnd();

 private:
  struct Cell {
    std::size_t row;     // terminal rows below the row the prompt's line starts on
    std::size_t column;  // terminal column
  };
  // Where the character slot `slot` (counted from the start of the prompt's
  // line) stands on the terminal.
  Cell CellOf(std::size_t slot) const;
  // Moves the terminal's cursor onto `slot`.
  void MoveTo(std::size_t slot);
  // Writes `text` from the cursor on.
  void Write(const std::u32string& text);

  Screen& screen_;
  std::size_t columns_;  // of the terminal
  std::size_t start_;    // slot of the answer's first character
  std::size_t cursor_;   // the slot the cursor stands on, or right after the last written
  std::size_t row_;      // the terminal row the cursor is on
  std::u32string text_;  // the answer as on the screen
};

}  // namespace nebula
