// The status line of a render: the bottom row of the terminal, outside the
// scroll region, showing how far the sampling has got. It is drawn as one
// self-contained unit that starts with "\x1b" "7\x1b[{row};1H" and ends with
// "\x1b" "8", so the text area's cursor, its contents and CursorColumn never
// see it, and it is only ever drawn when the standard output is a terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "console/output_sink.h"

namespace nebula {

class Screen;

// The line's text for `done` of `total` sample points after `elapsed`, at
// most `width` characters: bar and percentage, points, elapsed time, the time
// `left` when there is an estimate (rounded up to whole seconds), and the key
// that stops the render.
std::string FormatStatusLine(std::int64_t done, std::int64_t total,
                             std::chrono::milliseconds elapsed,
                             std::optional<std::chrono::milliseconds> left, int width);

class StatusLine {
 public:
  // `screen` gets the new text-area height after a resize.
  StatusLine(OutputSink& out, Screen& screen, int rows, int columns)
      : out_(out), screen_(screen), rows_(rows), columns_(columns) {}

  // Draws the line (after following a pending resize).
  void Show(std::int64_t done, std::int64_t total, std::chrono::milliseconds elapsed,
            std::optional<std::chrono::milliseconds> left);
  // Erases the line if it is shown.
  void Clear();
  // Applies a terminal resize reported since the last call: the scroll
  // region, the text-area rows and the row of the line.
  void FollowResize();

 private:
  void Write(const std::string& body);

  OutputSink& out_;
  Screen& screen_;
  int rows_;
  int columns_;
  bool shown_ = false;
};

}  // namespace nebula
