// A small terminal emulator for the tests: the screen a VT100-style terminal
// (as xterm or tmux) shows after the bytes the program wrote. It knows the
// sequences the program may send and the deferred wrap at the right edge;
// anything else it ignores.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace e2e {

// Turns a stream of output bytes into a grid of characters and a cursor that tests can query. Feed
// passes each byte through a small state machine: text goes to Put, while escape sequences are
// gathered until their last byte and then move the cursor, erase or scroll. Rows and columns count
// from 0 inside, although the sequences count from 1. Parser state lives in members, so a sequence
// or a UTF-8 character may be split between calls of Feed.
class ScreenModel {
 public:
  // Both sizes must be at least 1, since Put writes to the cursor's cell unchecked.
  ScreenModel(int rows, int columns)
      : rows_(rows),
        columns_(columns),
        bottom_(rows - 1),
        cells_(static_cast<std::size_t>(rows),
               std::u32string(static_cast<std::size_t>(columns), U' ')) {}

  void Feed(std::string_view bytes) {
    for (const char c : bytes) FeedByte(static_cast<unsigned char>(c));
  }

  // A row's text without its trailing blanks.
  std::string Row(int row) const {
    std::string text;
    for (const char32_t c : cells_[static_cast<std::size_t>(row)]) text += Narrow(c);
    // For a blank row the search gives npos, and npos + 1 wraps to 0, so the result is empty.
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }
  int CursorRow() const { return row_; }
  int CursorColumn() const { return column_; }
  // True when the cursor waits at the right edge for the next character.
  bool WrapPending() const { return pending_; }
  int Rows() const { return rows_; }
  // Lines that have scrolled off the top of the scroll region.
  int Scrolls() const { return scrolls_; }

  // The window resized as tmux does it: a shrink that would cut off the
  // cursor's row pushes the top rows away instead; the scroll region becomes
  // the whole screen.
  void Resize(int rows, int columns) {
    // With the cursor on row 20, a shrink to 10 rows drops 11 rows from the top and leaves the
    // cursor on row 9. Rows still in excess are then cut from the bottom.
    while (row_ >= rows) {
      cells_.erase(cells_.begin());
      --row_;
    }
    cells_.resize(static_cast<std::size_t>(rows), std::u32string());
    for (auto& line : cells_) line.resize(static_cast<std::size_t>(columns), U' ');
    rows_ = rows;
    columns_ = columns;
    top_ = 0;
    bottom_ = rows - 1;
    column_ = std::min(column_, columns - 1);
    pending_ = false;
  }

 private:
  enum class State { Text, Escape, Csi };

  static std::string Narrow(char32_t c) {
    std::string out;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
  }

  void FeedByte(unsigned char byte) {
    if (byte == 0x18 || byte == 0x1A) {  // CAN, SUB: the sequence is abandoned
      state_ = State::Text;
      return;
    }
    // Tested before the state, so an ESC inside an unfinished sequence drops it and starts a new
    // one.
    if (byte == 0x1B) {
      state_ = State::Escape;
      return;
    }
    switch (state_) {
      case State::Escape:
        Escape(byte);
        return;
      case State::Csi:
        CsiByte(byte);
        return;
      case State::Text:
        Text(byte);
        return;
    }
  }

  void Text(unsigned char byte) {
    if (byte >= 0x80) {  // UTF-8: gather the code point
      if ((byte & 0xC0) == 0x80 && utf8Left_ > 0) {
        codePoint_ = (codePoint_ << 6) | (byte & 0x3F);
        if (--utf8Left_ == 0) Put(codePoint_);
        return;
      }
      // The lead byte tells how many continuation bytes follow. For E2 94 80 two are awaited and
      // the code point grows from 0x2 to 0x94 to 0x2500, which is then put on the screen.
      utf8Left_ = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : 1;
      codePoint_ = byte & (byte >= 0xF0 ? 0x07 : byte >= 0xE0 ? 0x0F : 0x1F);
      return;
    }
    switch (byte) {
      case '\r':
        column_ = 0;
        pending_ = false;
        return;
      case '\n':
        LineFeed();
        return;
      case '\b':
        if (column_ > 0) --column_;
        pending_ = false;
        return;
      default:
        if (byte >= 0x20) Put(byte);
    }
  }

  // The wrap is deferred: on 80 columns the 80th character leaves the cursor on column 79, and
  // only the 81st moves to the next line. Filling the bottom right cell therefore does not scroll
  // by itself.
  void Put(char32_t c) {
    if (pending_) {
      column_ = 0;
      LineFeed();
    }
    cells_[static_cast<std::size_t>(row_)][static_cast<std::size_t>(column_)] = c;
    if (column_ == columns_ - 1) {
      pending_ = true;
    } else {
      ++column_;
    }
  }

  // Keeps the column, so a new line at the left edge needs a carriage return too. Only the
  // region's bottom row scrolls; below the region the cursor stops at the last row.
  void LineFeed() {
    pending_ = false;
    if (row_ == bottom_) {
      ScrollUp();
    } else if (row_ < rows_ - 1) {
      ++row_;
    }
  }

  void ScrollUp() {
    cells_.erase(cells_.begin() + top_);
    // After the erase the rows below the region have moved up by one; inserting at bottom_ puts
    // them back in place.
    cells_.insert(cells_.begin() + bottom_, Blank());
    ++scrolls_;
  }
  void ScrollDown() {
    cells_.erase(cells_.begin() + bottom_);
    cells_.insert(cells_.begin() + top_, Blank());
  }
  std::u32string Blank() const { return std::u32string(static_cast<std::size_t>(columns_), U' '); }

  void Escape(unsigned char byte) {
    // Two-byte sequences end here; only '[' keeps the parser out of the text state.
    state_ = State::Text;
    switch (byte) {
      case '[':
        state_ = State::Csi;
        parameters_.clear();
        private_ = false;
        return;
      case '7':
        savedRow_ = row_;
        savedColumn_ = column_;
        savedPending_ = pending_;
        return;
      case '8':
        row_ = savedRow_;
        column_ = savedColumn_;
        pending_ = savedPending_;
        return;
      case 'D':
        LineFeed();
        return;
      // Reverse line feed: on the region's top row the content moves down instead of the cursor.
      case 'M':
        pending_ = false;
        if (row_ == top_) {
          ScrollDown();
        } else if (row_ > 0) {
          --row_;
        }
        return;
      default:
        return;
    }
  }

  void CsiByte(unsigned char byte) {
    if (byte == '?') {
      private_ = true;
    } else if (byte >= '0' && byte <= '9') {
      parameters_ += static_cast<char>(byte);
    } else if (byte == ';') {
      parameters_ += ';';
    } else if (byte >= 0x40 && byte <= 0x7E) {
      state_ = State::Text;
      // Private sequences, such as those that hide the cursor, are read to their end but change
      // nothing.
      if (!private_) Csi(static_cast<char>(byte));
    } else {
      state_ = State::Text;  // not a sequence this model knows
    }
  }

  // The n-th parameter, `fallback` when absent or 0.
  int Parameter(std::size_t n, int fallback) const {
    // With "5;12", n = 1 skips past the semicolon and reads 12; n = 2 finds no further semicolon
    // and gives the fallback.
    std::size_t from = 0;
    for (std::size_t i = 0; i < n; ++i) {
      from = parameters_.find(';', from);
      if (from == std::string::npos) return fallback;
      ++from;
    }
    const std::size_t to = parameters_.find(';', from);
    const std::string text = parameters_.substr(from, to == std::string::npos ? to : to - from);
    const int value = text.empty() ? 0 : std::stoi(text);
    return value == 0 ? fallback : value;
  }

  void Csi(char final) {
    pending_ = false;
    switch (final) {
      case 'A': {
        // A cursor inside or below the scroll region stops at its top row; one already above it
        // may go up to row 0.
        const int limit = row_ >= top_ ? top_ : 0;
        row_ = std::max(limit, row_ - Parameter(0, 1));
        return;
      }
      case 'B': {
        const int limit = row_ <= bottom_ ? bottom_ : rows_ - 1;
        row_ = std::min(limit, row_ + Parameter(0, 1));
        return;
      }
      case 'C':
        column_ = std::min(columns_ - 1, column_ + Parameter(0, 1));
        return;
      case 'D':
        column_ = std::max(0, column_ - Parameter(0, 1));
        return;
      case 'H':
      case 'f':
        row_ = std::clamp(Parameter(0, 1) - 1, 0, rows_ - 1);
        column_ = std::clamp(Parameter(1, 1) - 1, 0, columns_ - 1);
        return;
      case 'K':
        EraseInLine(Parameter(0, 0));
        return;
      case 'J':
        EraseInScreen(Parameter(0, 0));
        return;
      case 'r':
        // On 24 rows "2;5" gives rows 1 to 4, and no parameters give the whole screen. The bottom
        // is never set above the top, and the cursor goes home.
        top_ = std::clamp(Parameter(0, 1) - 1, 0, rows_ - 1);
        bottom_ = std::clamp(Parameter(1, rows_) - 1, top_, rows_ - 1);
        row_ = 0;
        column_ = 0;
        return;
      default:
        return;  // colours and the like
    }
  }

  // Mode 0 erases from the cursor to the end, mode 1 from the start to the cursor, mode 2 the
  // whole line. The cursor's own cell is included each time.
  void EraseInLine(int mode) {
    std::u32string& line = cells_[static_cast<std::size_t>(row_)];
    const auto at = static_cast<std::size_t>(column_);
    if (mode == 0) std::fill(line.begin() + static_cast<std::ptrdiff_t>(at), line.end(), U' ');
    if (mode == 1)
      std::fill(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(at) + 1, U' ');
    if (mode == 2) line = Blank();
  }

  void EraseInScreen(int mode) {
    if (mode == 2) {
      for (auto& line : cells_) line = Blank();
      return;
    }
    const int saved = row_;
    EraseInLine(mode);
    for (int r = 0; r < rows_; ++r) {
      if ((mode == 0 && r > saved) || (mode == 1 && r < saved)) {
        cells_[static_cast<std::size_t>(r)] = Blank();
      }
    }
  }

  int rows_;
  int columns_;
  int top_ = 0;
  // Last row of the scroll region, itself included.
  int bottom_;
  std::vector<std::u32string> cells_;
  int row_ = 0;
  int column_ = 0;
  // While set, column_ still points at the last column, whose cell is already written.
  bool pending_ = false;
  int savedRow_ = 0;
  int savedColumn_ = 0;
  bool savedPending_ = false;
  // Counts ScrollUp only; rows dropped by Resize or moved by ScrollDown do not count.
  int scrolls_ = 0;
  State state_ = State::Text;
  std::string parameters_;
  bool private_ = false;
  int utf8Left_ = 0;
  char32_t codePoint_ = 0;
};

}  // namespace e2e
