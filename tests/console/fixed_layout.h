// A terminal of a given size for the console's unit tests; a test changes
// `size` to stand for a resize.
#pragma once

#include "console/terminal_layout.h"

namespace nebula {

struct FixedLayout : TerminalLayout {
  explicit FixedLayout(TerminalSize initial) : size(initial) {}
  TerminalSize Follow(int /*oldRow*/) override { return size; }
  TerminalSize size;
};

}  // namespace nebula
