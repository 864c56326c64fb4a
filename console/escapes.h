// Every control sequence the program writes to a terminal, in one place. They
// are few and plain VT100/ECMA-48, for the widest reach; a terminal that takes
// none of them (TERM=dumb, or no TERM) gets none, and a redirected output
// gets none either.
//
// Each is built without allocation, so a signal handler may build one too.
#pragma once

#include <cstddef>
#include <string_view>

namespace nebula::escapes {

// A short sequence in a fixed buffer.
class Sequence {
 public:
  constexpr Sequence() = default;
  constexpr explicit Sequence(std::string_view text) { Append(text); }

  constexpr Sequence& Append(std::string_view text) {
    for (const char c : text) {
      if (length_ < sizeof bytes_) bytes_[length_++] = c;
    }
    return *this;
  }
  constexpr Sequence& Number(int value) {
    char digits[12] = {};
    int count = 0;
    unsigned magnitude = value < 0 ? 0u : static_cast<unsigned>(value);
    do {
      digits[count++] = static_cast<char>('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude > 0 && count < 12);
    while (count > 0 && length_ < sizeof bytes_) bytes_[length_++] = digits[--count];
    return *this;
  }
  constexpr std::string_view View() const { return {bytes_, length_}; }
  operator std::string_view() const { return View(); }

 private:
  char bytes_[48] = {};
  std::size_t length_ = 0;
};

// Fixed sequences.
// clang-format off
inline constexpr std::string_view kSaveCursor = "\x1b" "7";  // DECSC
inline constexpr std::string_view kRestoreCursor = "\x1b" "8";  // DECRC
inline constexpr std::string_view kIndex = "\x1b" "D";  // IND: down, scrolling at the bottom
inline constexpr std::string_view kReverseIndex = "\x1b" "M";  // RI: up
inline constexpr std::string_view kEraseLine = "\x1b[2K";
inline constexpr std::string_view kEraseAbove = "\x1b[1J";  // to the cursor, inclusive
inline constexpr std::string_view kEraseScreen = "\x1b[2J";
inline constexpr std::string_view kHome = "\x1b[H";
inline constexpr std::string_view kWholeScrollRegion = "\x1b[r";  // homes the cursor
inline constexpr std::string_view kResetAttributes = "\x1b[0m";
inline constexpr std::string_view kShowCursor = "\x1b[?25h";
// CAN: abandons a sequence a terminal has half received.
inline constexpr std::string_view kCancel = "\x18";
// clang-format on

// The cursor to the first column of `row` (counted from 1).
constexpr Sequence RowStart(int row) {
  return Sequence("\x1b[").Number(row).Append(";1H");
}
// The scroll region to rows 1 to `lastRow` (homes the cursor).
constexpr Sequence ScrollRegion(int lastRow) {
  return Sequence("\x1b[1;").Number(lastRow).Append("r");
}
// An ANSI foreground colour code on the black background.
constexpr Sequence Colour(int ansiForeground) {
  return Sequence("\x1b[").Number(ansiForeground).Append(";40m");
}
// Row `row` erased, the cursor left where it was.
constexpr Sequence EraseRow(int row) {
  return Sequence(kSaveCursor)
      .Append(RowStart(row).View())
      .Append(kEraseLine)
      .Append(kRestoreCursor);
}
// Every row of a `rows`-row terminal but the bottom one scrolls; the cursor
// stays where it is (setting a scroll region alone homes it).
constexpr Sequence TextAreaRegion(int rows) {
  return Sequence(kSaveCursor).Append(ScrollRegion(rows - 1).View()).Append(kRestoreCursor);
}
// Relative cursor moves by `count` (at least 1) rows or columns.
constexpr Sequence CursorUp(int count) {
  return Sequence("\x1b[").Number(count).Append("A");
}
constexpr Sequence CursorRight(int count) {
  return Sequence("\x1b[").Number(count).Append("C");
}

}  // namespace nebula::escapes
