// The echo of an answer on a terminal that takes no control sequences
// (TERM=dumb, or no TERM): only printable characters, blanks, CR and BS reach
// it. Characters added at the end are written as typed, so an answer typed
// without edits reads exactly as a redirected transcript does; Backspace at
// the end is BS, blank, BS; any other edit writes the answer's row again after
// a CR and goes back to the edit position with BS.
//
// Only a row that holds the prompt and the whole answer can be written again
// in place. An answer too long for that is drawn anew on a fresh line when an
// edit leaves the edit position at its end, and otherwise once it is entered.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace nebula {

class Screen;

class DumbEcho {
 public:
  // The answer starts at the screen's cursor, right after `prompt`.
  DumbEcho(Screen& screen, std::string_view prompt);

  // Shows `text` with the cursor on `position`.
  void Show(const std::u32string& text, std::size_t position);
  // Writes the prompt and `text` again on a fresh line (after a suspension or
  // a resize), the cursor on `position` where the row allows it.
  void Restart(const std::u32string& text, std::size_t position);

 private:
  // Characters from the cursor on; the cursor moves past them.
  void Write(const std::u32string& text);
  // BS or CR: `slot` is where the cursor then stands.
  void Move(std::string_view moves, std::size_t slot);
  // CR, and the prompt's part on the answer's row written again: the cursor
  // then stands on the answer's first character.
  void ToAnswerStart();
  // The cursor back to `position` on the answer's row.
  void BackTo(const std::u32string& text, std::size_t position);
  // The row from its start again: what precedes the answer on it, `text`,
  // blanks over what was longer.
  void RedrawRow(const std::u32string& text, std::size_t position);
  // Whether a CR and the row written again can show `text` in place.
  bool FitsRow(std::size_t length) const;
  void BeginLine();

  Screen& screen_;
  std::string prompt_;
  std::size_t columns_;      // of a terminal row: the terminal's width, at most 80
  std::size_t start_ = 0;    // slot of the answer's first character on its 80-column line
  std::size_t rowStart_ = 0; // slot the terminal row of the answer starts with
  bool rowKnown_ = false;    // the prompt starts the line, and the answer does not start a row
  std::u32string shown_;     // the answer as on the screen
  std::size_t cursor_ = 0;   // the cursor's slot, counted from the answer's start
  std::size_t reach_ = 0;    // furthest slot the cursor has stood on since the line began
  bool stale_ = false;       // the screen no longer shows the answer
};

}  // namespace nebula
