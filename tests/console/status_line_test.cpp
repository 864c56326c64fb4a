#include "console/status_line.h"

#include <gtest/gtest.h>

#include "console/fixed_layout.h"
#include "console/screen.h"

namespace nebula {
namespace {

using std::chrono::milliseconds;

std::string Bar(int filled, int width) {
  return "[" + std::string(static_cast<std::size_t>(filled), '#') +
         std::string(static_cast<std::size_t>(width - filled), '-') + "]  ";
}

struct FormatCase {
  std::int64_t done;
  std::int64_t total;
  std::int64_t elapsedMs;
  std::int64_t leftMs;  // -1: no estimate
  int width;
  std::string expected;
};

// Test names print the case, not the struct's bytes.
void PrintTo(const FormatCase& c, std::ostream* out) {
  *out << c.done << " of " << c.total << " after " << c.elapsedMs << " ms, " << c.width
       << " columns";
}

class StatusLineFormat : public testing::TestWithParam<FormatCase> {};

TEST_P(StatusLineFormat, Text) {
  const FormatCase& c = GetParam();
  const std::optional<milliseconds> left =
      c.leftMs < 0 ? std::nullopt : std::optional<milliseconds>(c.leftMs);
  const std::string text =
      FormatStatusLine(c.done, c.total, milliseconds(c.elapsedMs), left, c.width);
  EXPECT_EQ(text, c.expected);
  EXPECT_LE(static_cast<int>(text.size()), std::max(c.width, 0));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StatusLineFormat,
    testing::Values(
        // At the start: no estimate yet; the bar takes the room left, at most 30.
        FormatCase{0, 220448, 0, -1, 79, Bar(0, 30) + "0%  0/220448  0:00 elapsed  Ctrl+\\ stops"},
        // The estimate as given.
        FormatCase{50, 100, 2000, 2000, 79,
                   Bar(12, 25) + "50%  50/100  0:02 elapsed  0:02 left  Ctrl+\\ stops"},
        // No estimate yet, however far it got.
        FormatCase{50, 100, 999, -1, 79, Bar(15, 30) + "50%  50/100  0:00 elapsed  Ctrl+\\ stops"},
        // Nearly done is not done: 99% and one cell of the bar still open; the
        // time left is rounded up.
        FormatCase{9999, 10000, 60000, 1, 79,
                   Bar(20, 21) + "99%  9999/10000  1:00 elapsed  0:01 left  Ctrl+\\ stops"},
        FormatCase{100, 100, 3723000, -1, 79,
                   Bar(30, 30) + "100%  100/100  1:02:03 elapsed  Ctrl+\\ stops"},
        // An empty grid is complete; counts out of range are clamped.
        FormatCase{0, 0, 0, -1, 60, Bar(19, 19) + "100%  0/0  0:00 elapsed  Ctrl+\\ stops"},
        FormatCase{150, 100, 0, -1, 60, Bar(15, 15) + "100%  100/100  0:00 elapsed  Ctrl+\\ stops"},
        // The default Buddhabrot fits an 80-column terminal with the bar.
        FormatCase{4400555, 8801110, 600000, 600000, 79,
                   Bar(7, 14) + "50%  4400555/8801110  10:00 elapsed  10:00 left  Ctrl+\\ stops"},
        // Narrower: the bar goes first, then the points, the elapsed time, the
        // estimate and the key; the percentage stays.
        FormatCase{50, 100, 2000, 2000, 64,
                   Bar(5, 10) + "50%  50/100  0:02 elapsed  0:02 left  Ctrl+\\ stops"},
        FormatCase{50, 100, 2000, 2000, 50, "50%  50/100  0:02 elapsed  0:02 left  Ctrl+\\ stops"},
        FormatCase{50, 100, 2000, 2000, 40, "50%  0:02 left  Ctrl+\\ stops"},
        FormatCase{50, 100, 2000, 2000, 30, "50%  0:02 left  Ctrl+\\ stops"},
        FormatCase{50, 100, 2000, -1, 10, "50%"}, FormatCase{50, 100, 2000, -1, 2, "50"},
        FormatCase{50, 100, 2000, -1, 0, ""}));

TEST(StatusLine, DrawsAndClearsAsOneUnitOnTheBottomRowWithoutTouchingTheTextArea) {
  StringSink textArea;
  Screen screen(textArea, ScreenStyle{true, true});
  screen.WriteChars("Meditating");
  StringSink terminal;
  FixedLayout layout({25, 40});
  StatusLine line(terminal, layout);
  line.Clear();  // nothing shown yet: nothing written
  EXPECT_EQ(terminal.text, "");
  line.Show(1, 2, milliseconds(0), std::nullopt);
  // 39 columns: no room left for a bar.
  EXPECT_EQ(terminal.text,
            "\x1b"
            "7\x1b[25;1H\x1b[2K"
            "50%  1/2  0:00 elapsed  Ctrl+\\ stops\x1b"
            "8");
  terminal.text.clear();
  line.Clear();
  line.Clear();
  EXPECT_EQ(terminal.text,
            "\x1b"
            "7\x1b[25;1H\x1b[2K\x1b"
            "8");
  EXPECT_EQ(textArea.text, "Meditating");
  EXPECT_EQ(screen.CursorColumn(), 10);
}

TEST(StatusLine, NothingWithoutABottomRowKeptApart) {
  StringSink textArea;
  Screen screen(textArea, ScreenStyle{true, true});
  StringSink terminal;
  FixedLayout layout({0, 0});  // size unknown
  StatusLine line(terminal, layout);
  line.Show(1, 2, milliseconds(0), std::nullopt);
  line.Clear();
  EXPECT_EQ(terminal.text, "");
}

}  // namespace
}  // namespace nebula
