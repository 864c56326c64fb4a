/*
 * Sends text and control sequences to the output sink while counting the column the cursor is in.
 * Printed items pass the line rule in PrintItem and then WriteChars, which makes control
 * characters visible on a terminal and breaks full lines. One UTF-8 sequence counts as one column
 * throughout, whatever its display width. Control sequences and moves leave the count alone, so
 * their callers set it afterwards.
 */
#include "console/screen.h"

#include <string>

#include "console/escapes.h"

namespace nebula {

namespace {

bool IsContinuationByte(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Length of the UTF-8 sequence that starts with `lead`, 1 for a stray byte.
std::size_t SequenceLength(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = 1;
  if (lead >= 0xF0 && lead < 0xF8) {
    length = 4;
  } else if (lead >= 0xE0) {
    // Lead bytes from 0xF8 up also arrive here and count as stray.
    length = lead < 0xF0 ? 3 : 1;
  } else if (lead >= 0xC0) {
    length = 2;
  }
  // A sequence cut off by the end of the text counts byte by byte, which also keeps the loop below
  // in range.
  if (at + length > text.size()) return 1;
  for (std::size_t i = 1; i < length; ++i) {
    if (!IsContinuationByte(static_cast<unsigned char>(text[at + i]))) return 1;
  }
  return length;
}

// The 16-colour text palette in ANSI foreground codes (the orders differ).
constexpr int kAnsiForeground[16] = {30, 34, 32, 36, 31, 35, 33, 37,
                                     90, 94, 92, 96, 91, 95, 93, 97};

}  // namespace

std::size_t Screen::CharacterCount(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size(); at += SequenceLength(text, at)) ++count;
  return count;
}

std::string VisibleText(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = SequenceLength(text, at);
    const auto lead = static_cast<unsigned char>(text[at]);
    if (length == 1 && (lead < 0x20 || lead == 0x7F)) {
      // U+2400.. control pictures; U+2421 for DEL.
      const unsigned picture = lead == 0x7F ? 0x2421u : 0x2400u + lead;
      // Three-byte UTF-8 by hand: ESC (0x1B) gives U+241B, written as E2 90 9B.
      shown += static_cast<char>(0xE0 | (picture >> 12));
      shown += static_cast<char>(0x80 | ((picture >> 6) & 0x3F));
      shown += static_cast<char>(0x80 | (picture & 0x3F));
    } else if ((length == 2 && lead == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0) ||
               (length == 1 && lead >= 0x80)) {
      shown += "\xEF\xBF\xBD";  // C1 controls and stray bytes: U+FFFD
    } else {
      shown.append(text.substr(at, length));
    }
    at += length;
  }
  return shown;
}

void Screen::PrintItem(std::string_view item) {
  const auto length = static_cast<int>(CharacterCount(item));
  // At column 75 an item of 5 characters still fits, one of 6 starts a new line. The raw text can
  // be measured because VisibleText replaces one character by exactly one.
  if (cursorColumn_ > 0 && length > 0 && cursorColumn_ + length > kLineWidth) LineEnd();
  WriteChars(item);
}

void Screen::WriteChars(std::string_view text) {
  const std::string shown = style_.terminal ? VisibleText(text) : std::string(text);
  // Collected and written at once: one write per item, not per character.
  std::string bytes;
  bytes.reserve(shown.size() + shown.size() / kLineWidth + 1);
  for (std::size_t at = 0; at < shown.size();) {
    const std::size_t length = SequenceLength(shown, at);
    // Text that ends exactly at column 80 leaves the wrap pending, so a LineEnd that follows gives
    // one line end and no blank line.
    if (cursorColumn_ >= kLineWidth) {  // the deferred wrap
      bytes += '\n';
      cursorColumn_ = 0;
    }
    bytes.append(shown, at, length);
    ++cursorColumn_;
    at += length;
  }
  if (!bytes.empty()) out_.Write(bytes);
}

void Screen::LineEnd() {
  out_.Write("\n");
  cursorColumn_ = 0;
}

void Screen::FollowLayout() {
  if (layout_ != nullptr) size_ = layout_->Follow();
}

void Screen::Clear() {
  FollowLayout();
  if (Escapes()) {
    using namespace escapes;
    // The bottom row is spared because the status line is drawn there; with a single row or none
    // known, the whole screen is erased.
    if (size_.rows > 1) {
      // Erase the text area only: its last row, everything above, then home.
      std::string erase(RowStart(size_.rows - 1));
      erase.append(kEraseLine).append(kEraseAbove).append(kHome);
      out_.Write(erase);
    } else {
      out_.Write(std::string(kHome).append(kEraseScreen));
    }
  }
  cursorColumn_ = 0;
}

void Screen::SetColor(int colour) {
  if (Escapes() && style_.colour && colour >= 0 && colour < 16) {
    out_.Write(escapes::Colour(kAnsiForeground[colour]));
    // The listener gets the ANSI code, not the palette index (34 for colour 1), and only for
    // colours really sent.
    if (onColour_) onColour_(kAnsiForeground[colour]);
  }
}

void Screen::Bell() { out_.Write("\a"); }

void Screen::WriteControl(std::string_view sequence) {
  if (Escapes()) out_.Write(sequence);
}

void Screen::WriteMoves(std::string_view moves) {
  if (style_.terminal && !moves.empty()) out_.Write(moves);
}

}  // namespace nebula
