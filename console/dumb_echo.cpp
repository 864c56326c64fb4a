#include "console/dumb_echo.h"

#include <algorithm>

#include "console/key.h"
#include "console/screen.h"

namespace nebula {

namespace {

constexpr std::size_t kLineWidth = Screen::kLineWidth;

// The bytes of `text` after its first `count` code points.
std::string_view AfterCharacters(std::string_view text, std::size_t count) {
  std::size_t at = 0;
  for (; at < text.size(); ++at) {
    const bool continuation = (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
    if (!continuation && count-- == 0) break;
  }
  return text.substr(at);
}

}  // namespace

DumbEcho::DumbEcho(Screen& screen, std::string_view prompt) : screen_(screen), prompt_(prompt) {
  BeginLine();
}

void DumbEcho::BeginLine() {
  columns_ = std::clamp<std::size_t>(static_cast<std::size_t>(screen_.TerminalColumns()), 1,
                                     kLineWidth);
  start_ = static_cast<std::size_t>(screen_.CursorColumn());
  // A CR goes back to the start of the terminal row the cursor is on: that
  // row is known when the prompt began the line, and the cursor never stands
  // at the end of the row before it (the answer starts inside a row).
  rowStart_ = start_ - start_ % columns_;
  rowKnown_ = start_ == Screen::CharacterCount(prompt_) && start_ < kLineWidth &&
              (start_ == 0 || start_ % columns_ != 0);
  shown_.clear();
  cursor_ = start_;
  reach_ = start_;
  stale_ = false;
}

bool DumbEcho::FitsRow(std::size_t length) const {
  return rowKnown_ && !stale_ && std::max(reach_, start_ + length) <= rowStart_ + columns_;
}

void DumbEcho::Write(const std::u32string& text) {
  if (text.empty()) return;
  screen_.WriteChars(Utf8(text));
  cursor_ += text.size();
  reach_ = std::max(reach_, cursor_);
}

void DumbEcho::Move(std::string_view moves, std::size_t slot) {
  screen_.WriteMoves(moves);
  cursor_ = slot;
  // After BS or CR the cursor stands on its column, never waiting for a wrap.
  screen_.SetCursorColumn(static_cast<int>(slot % kLineWidth));
}

void DumbEcho::BackTo(const std::u32string& text, std::size_t position) {
  const std::size_t slot = start_ + position;
  if (slot >= cursor_) return;
  if (cursor_ < rowStart_ + columns_) {
    Move(std::string(cursor_ - slot, '\b'), slot);
    return;
  }
  // At the end of the row the cursor waits for a wrap, and terminals differ
  // on where BS takes it from there: write the row up to the position again.
  ToAnswerStart();
  Write(text.substr(0, position));
}

void DumbEcho::ToAnswerStart() {
  Move("\r", rowStart_);
  screen_.WriteChars(AfterCharacters(prompt_, rowStart_));
  cursor_ = start_;
}

void DumbEcho::RedrawRow(const std::u32string& text, std::size_t position) {
  ToAnswerStart();
  Write(text);
  if (shown_.size() > text.size()) Write(std::u32string(shown_.size() - text.size(), U' '));
  shown_ = text;
  BackTo(text, position);
}

void DumbEcho::Show(const std::u32string& text, std::size_t position) {
  if (!stale_) {
    const std::size_t at = cursor_ - start_;
    // Forward from the cursor: what stands before it is unchanged, and what
    // stands after the position is already right.
    const bool tailRight = shown_.size() <= position
                               ? text.size() == position
                               : shown_.compare(position, std::u32string::npos, text, position) == 0;
    if (position >= at && text.compare(0, at, shown_, 0, at) == 0 && tailRight) {
      Write(text.substr(at, position - at));
      shown_ = text;
      return;
    }
    // Erased at the end, within the cursor's row: BS, blank, BS.
    const std::size_t erased = shown_.size() - std::min(shown_.size(), text.size());
    if (at == shown_.size() && position == text.size() && erased > 0 &&
        shown_.compare(0, text.size(), text) == 0 && erased <= cursor_ % kLineWidth % columns_) {
      const std::string back(erased, '\b');
      Move(back, cursor_ - erased);
      Write(std::u32string(erased, U' '));
      Move(back, cursor_ - erased);
      shown_ = text;
      return;
    }
    if (FitsRow(text.size())) {
      if (text == shown_ && position < at) {
        BackTo(text, position);
      } else {
        RedrawRow(text, position);
      }
      return;
    }
  }
  // Not in place: anew on a fresh line, where that shows the edit position.
  const std::size_t promptLength = Screen::CharacterCount(prompt_);
  const std::size_t freshRowStart = promptLength - promptLength % columns_;
  const bool fitsFreshRow = promptLength < kLineWidth &&
                            (promptLength == 0 || promptLength % columns_ != 0) &&
                            promptLength + text.size() <= freshRowStart + columns_;
  if (fitsFreshRow || position == text.size()) {
    Restart(text, position);
  } else {
    stale_ = true;
  }
}

void DumbEcho::Restart(const std::u32string& text, std::size_t position) {
  screen_.LineEnd();
  screen_.WriteChars(prompt_);
  BeginLine();
  Write(text);
  shown_ = text;
  if (position == text.size()) return;
  if (FitsRow(text.size())) {
    BackTo(text, position);
  } else {
    stale_ = true;  // shown, but not where the edit goes on
  }
}

}  // namespace nebula
