// The status line of a render: the bottom row of the terminal, outside the
// scroll region, showing how far the sampling has got. It is drawn as one
// self-contained unit that starts with "\x1b" "7\x1b[{row};1H" and ends with
// "\x1b" "8", so the text area's cursor, its contents and CursorColumn never
// see it, and it is only ever drawn when the standard output is a terminal
// that takes control sequences. Drawing never waits: an update the terminal
// does not take at once is dropped, so a stopped terminal cannot hold up the
// render or a break.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "console/output_sink.h"
#include "console/terminal_layout.h"

namespace nebula {

// The line's text for `done` of `total` sample points after `elapsed`, at
// most `width` characters: bar and percentage, points, elapsed time, the time
// `left` when there is an estimate (rounded up to whole seconds), and the key
// that stops the render.
std::string FormatStatusLine(std::int64_t done, std::int64_t total,
                             std::chrono::milliseconds elapsed,
                             std::optional<std::chrono::milliseconds> left, int width);

class StatusLine {
 public:
  // `noteRow` is told the row of the line whenever it may be shown (0 when it
  // is not), so that the terminal's restore can erase it.
  using RowNote = void (*)(int row) noexcept;
  StatusLine(UnitSink& out, TerminalLayout& layout, RowNote noteRow = nullptr)
      : out_(out), layout_(layout), noteRow_(noteRow) {}

  // Draws the line (after following a resize), unless the terminal is not
  // taking output just now.
  void Show(std::int64_t done, std::int64_t total, std::chrono::milliseconds elapsed,
            std::optional<std::chrono::milliseconds> left);
  // Erases the line if it is shown, and leaves the text area whole for what
  // is written next.
  void Clear();

 private:
  // Follows a resize; erases the line from a row it no longer belongs on.
  void Follow();
  std::string Unit(std::string_view body) const;
  void NoteRow(int row) const {
    if (noteRow_ != nullptr) noteRow_(row);
  }

  UnitSink& out_;
  TerminalLayout& layout_;
  RowNote noteRow_;
  TerminalSize size_;
  bool shown_ = false;
};

}  // namespace nebula
