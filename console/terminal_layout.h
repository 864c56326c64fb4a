// The terminal's size as the screen model and the status line see it. The
// edge behind it follows a resize: the text area (every row but the bottom
// one) is made whole again before the new size is handed out.
#pragma once

namespace nebula {

struct TerminalSize {
  int rows = 0;  // 0 when unknown
  int columns = 0;
};

class TerminalLayout {
 public:
  virtual ~TerminalLayout() = default;
  // The size of now, after following a resize reported since the last call.
  // A resize first erases `oldRow` (counted from 1; 0 for none), a row that
  // the text area may take over.
  virtual TerminalSize Follow(int oldRow = 0) = 0;
};

}  // namespace nebula
