#include "console/answer_echo.h"

#include "console/key.h"
#include "console/screen.h"

namespace nebula {

namespace {

std::string Utf8Text(const std::u32string& text) {
  std::string bytes;
  for (const char32_t c : text) bytes += Utf8(c);
  return bytes;
}

}  // namespace

AnswerEcho::AnswerEcho(Screen& screen)
    : screen_(screen),
      start_(static_cast<std::size_t>(screen.CursorColumn())),
      cursor_(start_) {}

void AnswerEcho::Show(const std::u32string& text, std::size_t position) {
  MoveTo(start_);
  screen_.WriteChars(Utf8Text(text));
  cursor_ = start_ + text.size();
  if (shown_ > text.size()) {
    // Blank out what a longer answer left behind.
    screen_.WriteChars(std::string(shown_ - text.size(), ' '));
    cursor_ += shown_ - text.size();
  }
  shown_ = text.size();
  text_ = text;
  MoveTo(start_ + position);
}

void AnswerEcho::MoveToEnd() {
  // Writing the tail again leaves the cursor exactly where the last
  // character put it, the deferred wrap at column 80 included.
  const std::size_t position = cursor_ - start_;
  if (position < text_.size()) {
    screen_.WriteChars(Utf8Text(text_.substr(position)));
    cursor_ = start_ + text_.size();
  }
}

void AnswerEcho::MoveTo(std::size_t slot) {
  if (slot == cursor_) return;
  constexpr std::size_t width = Screen::kLineWidth;
  // After c characters the cursor is on row (c - 1) / 80: the 80th leaves it
  // at the end of its own line.
  const std::size_t fromRow = cursor_ == 0 ? 0 : (cursor_ - 1) / width;
  const std::size_t toRow = slot / width;
  const std::size_t toColumn = slot % width;
  std::string moves = "\r";
  if (fromRow > toRow) moves += "\x1b[" + std::to_string(fromRow - toRow) + "A";
  if (toColumn > 0) moves += "\x1b[" + std::to_string(toColumn) + "C";
  screen_.WriteControl(moves);
  screen_.SetCursorColumn(static_cast<int>(toColumn));
  cursor_ = slot;
}

}  // namespace nebula
