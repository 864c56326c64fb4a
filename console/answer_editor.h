// The answer editor: the buffer of the answer being typed, its edit position
// and insert mode. A key goes in, what happened comes out; drawing the echo is
// the caller's business.
#pragma once

#include <cstddef>
#include <string>

#include "console/key.h"

namespace nebula {

class AnswerEditor {
 public:
  static constexpr std::size_t kMaxLength = 255;

  enum class Outcome {
    Edited,   // the answer or the edit position may have changed: redraw
    Bell,     // the key was refused: sound the bell, nothing changed
    Entered,  // Enter: the answer is complete
    Break,    // Ctrl+C: the break sequence, at once
  };

  Outcome Apply(const Key& key);

  const std::u32string& Text() const { return text_; }
  std::string TextUtf8() const;
  std::size_t Position() const { return position_; }
  bool InsertMode() const { return insert_; }

 private:
  std::u32string text_;
  std::size_t position_ = 0;
  bool insert_ = false;
};

}  // namespace nebula
