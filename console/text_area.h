// The terminal's size at the edge: what the screen model and the status line
// are told, followed after a resize (or a resume, when it may have changed).
#pragma once

#include <string>

#include "console/output_sink.h"
#include "console/terminal_layout.h"

namespace nebula {

class TextArea : public TerminalLayout {
 public:
  TextArea(UnitSink& out, TerminalSize size) : out_(out), size_(size) {}

  // After a resize the scroll region is set anew for the new size, with the
  // cursor moved into it when the terminal left it on the bottom row: the
  // text area is whole before anything more is written. Never waits.
  TerminalSize Follow(int oldRow) override;

 private:
  UnitSink& out_;
  TerminalSize size_;
};

// The size of a terminal that takes no control sequences, followed after a
// resize; nothing is written to it.
class DumbTerminalLayout : public TerminalLayout {
 public:
  explicit DumbTerminalLayout(TerminalSize size) : size_(size) {}
  TerminalSize Follow(int oldRow) override;

 private:
  TerminalSize size_;
};

// The sequence that makes a terminal of `rows` rows keep its bottom row apart
// again, wherever a resize left the cursor and the scroll region.
std::string TextAreaAgain(int rows);

}  // namespace nebula
