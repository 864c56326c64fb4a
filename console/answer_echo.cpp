#include "console/answer_echo.h"

#include "console/escapes.h"
#include "console/key.h"
#include "console/screen.h"

namespace nebula {

namespace {

constexpr std::size_t kLineWidth = Screen::kLineWidth;

}  // namespace

AnswerEcho::AnswerEcho(Screen& screen)
    : screen_(screen),
      columns_(static_cast<std::size_t>(screen.TerminalColumns())),
      start_(static_cast<std::size_t>(screen.CursorColumn())),
      cursor_(start_),
      row_(start_ == 0 ? 0 : CellOf(start_ - 1).row) {}

AnswerEcho::Cell AnswerEcho::CellOf(std::size_t slot) const {
  const std::size_t line = slot / kLineWidth;
  const std::size_t column = slot % kLineWidth;
  if (columns_ >= kLineWidth) return {line, column};
  // Each full line of the model takes this many rows of a narrow terminal.
  const std::size_t rowsPerLine = (kLineWidth + columns_ - 1) / columns_;
  return {line * rowsPerLine + column / columns_, column % columns_};
}

void AnswerEcho::Write(const std::u32string& text) {
  if (text.empty()) return;
  screen_.WriteChars(Utf8(text));
  cursor_ += text.size();
  // The cursor stays on the row of the last character written, even when
  // that character filled the row: the wrap waits for the next one.
  row_ = CellOf(cursor_ - 1).row;
}

void AnswerEcho::Show(const std::u32string& text, std::size_t position) {
  MoveTo(start_);
  Write(text);
  // Blank out what a longer answer left behind.
  if (text_.size() > text.size()) Write(std::u32string(text_.size() - text.size(), U' '));
  text_ = text;
  MoveTo(start_ + position);
}

void AnswerEcho::MoveToEnd() {
  // Writing the tail again leaves the cursor exactly where the last
  // character put it, the deferred wrap at column 80 included.
  const std::size_t position = cursor_ - start_;
  if (position < text_.size()) Write(text_.substr(position));
}

void AnswerEcho::MoveTo(std::size_t slot) {
  if (slot == cursor_) return;
  const Cell to = CellOf(slot);
  // A slot on a row below the cursor is the end of an answer that has just
  // filled its row: nothing stands there yet, and the cursor waits for the
  // wrap where it is.
  if (to.row > row_) return;
  using namespace escapes;
  std::string moves = "\r";
  if (row_ > to.row) moves += CursorUp(static_cast<int>(row_ - to.row));
  if (to.column > 0) moves += CursorRight(static_cast<int>(to.column));
  screen_.WriteControl(moves);
  screen_.SetCursorColumn(static_cast<int>(slot % kLineWidth));
  cursor_ = slot;
  row_ = to.row;
}

}  // namespace nebula
