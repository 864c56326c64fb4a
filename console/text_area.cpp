#include "console/text_area.h"

#include "console/escapes.h"
#include "console/signals.h"
#include "console/terminal.h"

namespace nebula {

std::string TextAreaAgain(int rows) {
  using namespace escapes;
  // The whole screen scrolls first; then an index and a reverse index are a
  // no-op, except on the bottom row, where they scroll one line up and leave
  // the cursor on the row above, inside the region that follows.
  std::string sequence(kSaveCursor);
  sequence.append(kWholeScrollRegion).append(kRestoreCursor);
  if (rows > 1) {
    sequence.append(kIndex).append(kReverseIndex);
    sequence.append(TextAreaRegion(rows));
  }
  return sequence;
}

TerminalSize TextArea::Follow(int oldRow) {
  if (!TakeResizeRequest()) return size_;
  const TerminalSize now{TerminalRows(), TerminalColumns()};
  if (now.rows <= 0) return size_;
  if (oldRow > 0 && oldRow != now.rows) {
    out_.Queue(escapes::EraseRow(oldRow));
  }
  size_ = now;
  NoteScrollRows(now.rows);
  out_.Queue(TextAreaAgain(now.rows));
  return size_;
}

TerminalSize DumbTerminalLayout::Follow(int /*oldRow*/) {
  if (!TakeResizeRequest()) return size_;
  const TerminalSize now{TerminalRows(), TerminalColumns()};
  if (now.rows > 0) size_ = now;
  return size_;
}

}  // namespace nebula
