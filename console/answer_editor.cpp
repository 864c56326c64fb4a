#include "console/answer_editor.h"

namespace nebula {

namespace {

// Control characters (C0, DEL and C1) would act on the terminal when echoed, and surrogates
// or values beyond U+10FFFF are no characters at all: all are refused with the bell.
bool Typeable(char32_t c) {
  if (c < 32 || (c >= 127 && c < 160)) return false;
  return !(c >= 0xD800 && c <= 0xDFFF) && c <= 0x10FFFF;
}

}  // namespace

// A refused key changes nothing, insert mode included: Left at the start rings
// the bell and leaves insert mode on. Tab, line feed and every other control
// character not named below are refused; DEL (127) is taken as Backspace, as
// the key decoder already does.
AnswerEditor::Outcome AnswerEditor::Apply(const Key& key) {
  if (key.kind == Key::Kind::Extended) {
    switch (key.scanCode) {
      case scan::kLeft:
        if (position_ == 0) return Outcome::Bell;
        --position_;
        insert_ = false;
        return Outcome::Edited;
      case scan::kRight:
        if (position_ == text_.size()) {
          if (text_.size() >= kMaxLength) return Outcome::Bell;
          text_ += U' ';
        }
        ++position_;
        insert_ = false;
        return Outcome::Edited;
      case scan::kHome:
        position_ = 0;
        insert_ = false;
        return Outcome::Edited;
      case scan::kEnd:
        position_ = text_.size();
        insert_ = false;
        return Outcome::Edited;
      case scan::kInsert:
        insert_ = !insert_;
        return Outcome::Edited;
      case scan::kDelete:
        if (position_ == text_.size()) return Outcome::Bell;
        text_.erase(position_, 1);
        return Outcome::Edited;
      default:
        return Outcome::Bell;
    }
  }

  const char32_t c = key.character;
  if (c == ascii::kCtrlC) return Outcome::Break;
  if (c == ascii::kEnter) {
    insert_ = false;
    return Outcome::Entered;
  }
  if (c == ascii::kBackspace || c == 127) {
    if (position_ == 0) return Outcome::Bell;
    --position_;
    text_.erase(position_, 1);
    return Outcome::Edited;
  }
  if (c == ascii::kEscape) {
    text_.clear();
    position_ = 0;
    insert_ = false;
    return Outcome::Edited;
  }
  if (!Typeable(c)) return Outcome::Bell;

  const bool grows = insert_ || position_ == text_.size();
  if (grows && text_.size() >= kMaxLength) return Outcome::Bell;
  if (grows) {
    text_.insert(position_, 1, c);
  } else {
    text_[position_] = c;
  }
  ++position_;
  return Outcome::Edited;
}

std::string AnswerEditor::TextUtf8() const { return Utf8(text_); }

}  // namespace nebula
