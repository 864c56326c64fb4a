/*
 * Drives a Screen that writes into an in-memory StringSink and compares the exact bytes and the
 * cursor column that result. The redirected cases go through PlainScreen, which pads with dots to
 * reach a starting column; the terminal cases build their own Screen with control sequences on.
 * The column can rest at 80, a full line whose line end is held back until more text comes.
 */
#include "console/screen.h"

#include <gtest/gtest.h>

#include <string>

#include "console/fixed_layout.h"

namespace nebula {
namespace {

// A redirected screen: no control sequences, only the characters and line ends.
struct PlainScreen {
  // Declared before screen, which is constructed from it: members are initialised in this order.
  StringSink sink;
  Screen screen{sink, ScreenStyle{false, true}};
  void MoveTo(int column) { screen.WriteChars(std::string(static_cast<std::size_t>(column), '.')); }
};

struct LineRuleCase {
  const char* name;
  int column;        // CursorColumn before the item
  std::string item;
  std::string written;
  int columnAfter;
};

// Test names print the case's name, not the struct's bytes.
void PrintTo(const LineRuleCase& c, std::ostream* out) { *out << c.name; }

class LineRule : public testing::TestWithParam<LineRuleCase> {};

TEST_P(LineRule, StartsANewLineOnlyWhenTheItemDoesNotFit) {
  PlainScreen plain;
  plain.MoveTo(GetParam().column);
  // Drops the padding from the text but not from the screen's column, so only the item's own
  // output is compared.
  plain.sink.text.clear();
  plain.screen.PrintItem(GetParam().item);
  EXPECT_EQ(plain.sink.text, GetParam().written);
  EXPECT_EQ(plain.screen.CursorColumn(), GetParam().columnAfter);
}

// The item " 10000 " has 7 columns: 73 + 7 = 80 still fits, 75 + 7 = 82 does not. The
// 100-character item starts at column 0, so it gets no line end in front and wraps after 80.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineRule,
    testing::Values(
        LineRuleCase{"FitsExactlyAt73", 73, " 10000 ", " 10000 ", 80},
        LineRuleCase{"BreaksAt75", 75, " 10000 ", "\n 10000 ", 7},
        LineRuleCase{"AnythingBreaksAt80", 80, "x", "\nx", 1},
        LineRuleCase{"EmptyItemNeverBreaks", 80, "", "", 80},
        LineRuleCase{"LongItemRunsOn", 0, std::string(100, 'a'),
                     std::string(80, 'a') + "\n" + std::string(20, 'a'), 20},
        LineRuleCase{"CountsCodePointsNotBytes", 75, "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9",
                     "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", 80}),
    [](const testing::TestParamInfo<LineRuleCase>& param) { return std::string(param.param.name); });

TEST(DeferredWrap, LineEndAtAFullLineGivesOneLineEnd) {
  PlainScreen plain;
  plain.MoveTo(80);
  plain.screen.LineEnd();
  plain.screen.WriteChars("x");
  EXPECT_EQ(plain.sink.text, std::string(80, '.') + "\nx");
}

// Only the bell and the text get through, and \x01 stays raw.
TEST(RedirectedScreen, WritesNoControlSequences) {
  PlainScreen plain;
  plain.screen.SetColor(10);
  plain.screen.Clear();
  plain.screen.Bell();
  plain.screen.WriteControl("\x1b[2A");
  plain.screen.WriteChars("a\x01");
  EXPECT_EQ(plain.sink.text, "\aa\x01");
}

TEST(TerminalScreen, ShowsControlCharactersInAVisibleForm) {
  StringSink sink;
  Screen screen(sink, ScreenStyle{true, true});
  // Nine columns: a, ESC's symbol, [, 2, J, b, DEL's symbol, then one replacement character each
  // for U+009B and the invalid byte \xff.
  screen.WriteChars("a\x1b[2Jb\x7f\xc2\x9b\xff");
  EXPECT_EQ(sink.text, "a\xe2\x90\x9b[2Jb\xe2\x90\xa1\xef\xbf\xbd\xef\xbf\xbd");
  EXPECT_EQ(screen.CursorColumn(), 9);
}

TEST(TerminalScreen, ColourUsesThePcPaletteOnBlack) {
  StringSink sink;
  Screen screen(sink, ScreenStyle{true, true});
  screen.SetColor(10);
  screen.SetColor(2);
  EXPECT_EQ(sink.text, "\x1b[92;40m\x1b[32;40m");
  StringSink plainSink;
  Screen noColour(plainSink, ScreenStyle{true, false});
  noColour.SetColor(10);
  EXPECT_EQ(plainSink.text, "");
}

TEST(TerminalScreen, ClearKeepsTheBottomRow) {
  StringSink sink;
  Screen screen(sink, ScreenStyle{true, true});
  FixedLayout layout({25, 80});
  screen.AttachLayout(&layout);
  screen.WriteChars("abc");
  screen.Clear();
  // With 25 rows, row 24 is erased whole, then everything above it, so row 25 is never touched.
  EXPECT_EQ(sink.text, "abc\x1b[24;1H\x1b[2K\x1b[1J\x1b[H");
  EXPECT_EQ(screen.CursorColumn(), 0);
}

}  // namespace
}  // namespace nebula
