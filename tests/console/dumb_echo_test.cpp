// The echo of an answer on a terminal that takes no control sequences: the
// exact bytes for each kind of edit, and a model of the terminal's screen
// that shows the answer as it will be accepted after every key.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "console/answer_editor.h"
#include "console/echo_test_support.h"
#include "console/fixed_layout.h"
#include "console/read_answer.h"
#include "console/screen.h"
#include "e2e/screen_model.h"

namespace nebula {
namespace {

constexpr int kRows = 24;
constexpr ScreenStyle kDumb{true, true, false};

struct BytesCase {
  const char* name;
  int columns;
  std::string prompt;
  std::vector<Key> keys;
  bool typedAhead;
  std::string bytes;  // everything written after the prompt, the line end included
  std::string answer;
};

void PrintTo(const BytesCase& c, std::ostream* out) { *out << c.name; }

class DumbEchoBytes : public testing::TestWithParam<BytesCase> {};

TEST_P(DumbEchoBytes, AreExactlyThese) {
  const BytesCase& c = GetParam();
  StringSink sink;
  Screen screen(sink, kDumb);
  FixedLayout layout({kRows + 1, c.columns});
  screen.AttachLayout(&layout);
  ScriptedKeyboard keyboard(c.keys, c.typedAhead);
  EXPECT_EQ(ReadAnswerLine(screen, keyboard, c.prompt), c.answer);
  EXPECT_EQ(sink.text, c.prompt + c.bytes);
}

const std::string x40(40, 'x');

INSTANTIATE_TEST_SUITE_P(
    Cases, DumbEchoBytes,
    testing::Values(
        // Typed without edits: as a redirected transcript reads.
        BytesCase{"Typed", 80, "P: ", Chars("abc"), false, "abc\n", "abc"},
        BytesCase{"TypedOverTheLine", 80, kNamePrompt, Chars(x40 + "yz"), false,
                  x40 + "\nyz\n", x40 + "yz"},
        BytesCase{"RightAtTheEndAddsABlank", 80, "P: ", Chars("ab") + std::vector{kRight}, false,
                  "ab \n", "ab "},
        BytesCase{"BellAtTheStart", 80, "P: ", std::vector{kLeft} + Chars("a"), false, "\aa\n",
                  "a"},
        // Keys typed ahead are drawn once they are taken: an edit among them
        // leaves no trace.
        BytesCase{"TypedAheadWithABackspace", 80, "P: ", Chars("clouds") + std::vector{kBackspace},
                  true, "cloud\n", "cloud"},
        // A refused key last among them: what came before is drawn after the bell.
        BytesCase{"TypedAheadThenABell", 80, "P: ", Chars("ab") + std::vector{kLeft, kLeft, kLeft},
                  true, "\a\rP: ab\b\bab\n", "ab"},
        BytesCase{"BackspaceAtTheEnd", 80, "P: ", Chars("abc") + std::vector{kBackspace}, false,
                  "abc\b \b\n", "ab"},
        // Moves within the row: BS back, the characters again forward.
        BytesCase{"LeftThenEnter", 80, "P: ", Chars("abc") + std::vector{kLeft}, false,
                  "abc\bc\n", "abc"},
        BytesCase{"HomeOvertype", 80, "P: ", Chars("abc") + std::vector{kHome} + Chars("X"), false,
                  "abc\b\b\bXbc\n", "Xbc"},
        BytesCase{"InsertInTheMiddle", 80, "P: ",
                  Chars("ac") + std::vector{kLeft, kInsert} + Chars("b"), false,
                  "ac\b\rP: abc\bc\n", "abc"},
        BytesCase{"BackspaceInTheMiddle", 80, "P: ", Chars("abc") + std::vector{kLeft, kBackspace},
                  false, "abc\b\rP: ac \b\bc\n", "ac"},
        BytesCase{"DeleteAtTheStart", 80, "P: ", Chars("abc") + std::vector{kHome, kDelete}, false,
                  "abc\b\b\b\rP: bc \b\b\bbc\n", "bc"},
        BytesCase{"EscapeErases", 80, "P: ", Chars("abc") + std::vector{kHome, kEscape} + Chars("d"),
                  false, "abc\b\b\b\rP:    \b\b\bd\n", "d"},
        // At the end of the row the cursor waits for a wrap: no BS from there.
        BytesCase{"BackspaceAtTheRowsEnd", 10, "P: ", Chars("abcdefg") + std::vector{kBackspace},
                  false, "abcdefg\rP: abcdef \rP: abcdef\n", "abcdef"},
        BytesCase{"LeftFromTheRowsEnd", 10, "P: ", Chars("abcdefg") + std::vector{kLeft, kEnd},
                  false, "abcdefg\rP: abcdef" "g\n", "abcdefg"},
        // Past the row: Backspace still erases in place; an edit that fits a
        // row again is drawn anew on a fresh line.
        BytesCase{"BackOntoOneRow", 10, "P: ", Chars("abcdefgh") + std::vector{kBackspace, kLeft},
                  false, "abcdefgh\b \b\nP: abcdefg\rP: abcdef" "g\n", "abcdefg"},
        // Too long for a row: written anew on Enter.
        BytesCase{"LongEditedInTheMiddle", 80, kNamePrompt,
                  Chars(x40 + "x") + std::vector{kLeft} + Chars("Y"), false,
                  x40 + "\nx\n" + kNamePrompt + x40 + "\nY\n", x40 + "Y"},
        // Too long, but the edit leaves the position at the end: anew at once.
        BytesCase{"LongEndAfterLeft", 80, kNamePrompt,
                  Chars(x40 + "x") + std::vector{kLeft, kEnd} + Chars("z"), false,
                  x40 + "\nx\n" + kNamePrompt + x40 + "\nxz\n", x40 + "xz"}),
    [](const testing::TestParamInfo<BytesCase>& param) { return std::string(param.param.name); });

// After a suspension, or a resize, the prompt and the answer are written
// again on a fresh line, and editing goes on at the edit position.
TEST(DumbEchoWoken, WritesThePromptAndTheAnswerAgain) {
  for (const bool resumed : {true, false}) {
    SCOPED_TRACE(resumed ? "resumed" : "resized");
    StringSink sink;
    Screen screen(sink, kDumb);
    FixedLayout layout({kRows + 1, 80});
    screen.AttachLayout(&layout);
    ScriptedKeyboard keyboard(Chars("12") + std::vector{kLeft} + Chars("3"), false,
                              [&](std::size_t taken) {
                                if (taken != 3) return;
                                if (!resumed) layout.size.columns = 60;
                                keyboard.Wake(resumed);
                              });
    EXPECT_EQ(ReadAnswerLine(screen, keyboard, "P: "), "13");
    EXPECT_EQ(sink.text, "P: 12\b\nP: 12\b3\n");
  }
}

// ---- On a model of the terminal --------------------------------------------

// The rows ending with `lastRow` show `shown` as a plain screen lays it out,
// and nothing stands below.
void ExpectRows(const e2e::ScreenModel& terminal, int lastRow, const std::u32string& shown,
                int columns) {
  e2e::ScreenModel expected(kRows, columns);
  expected.Feed(PlainLines(shown));
  const int top = lastRow - expected.CursorRow();
  ASSERT_GE(top, 0);
  for (int row = top; row < kRows; ++row) {
    EXPECT_EQ(terminal.Row(row), row <= lastRow ? expected.Row(row - top) : "") << "row " << row;
  }
}

// Random editing keys; characters only while the answer is shorter than
// `longest`, so that it keeps to one row when that is small enough.
std::vector<Key> RandomKeys(unsigned seed, std::size_t count, std::size_t longest) {
  std::mt19937 random(seed);
  const Key editing[] = {kLeft, kRight, kBackspace, kHome, kEnd, kDelete, kInsert};
  AnswerEditor editor;
  std::vector<Key> keys;
  while (keys.size() < count) {
    const auto pick = random() % 100;
    Key key = editing[random() % std::size(editing)];
    if (pick < 50) key = Key::Char(static_cast<char32_t>('a' + random() % 26));
    if (pick == 99) key = kEscape;
    AnswerEditor tried = editor;
    tried.Apply(key);
    if (tried.Text().size() > longest) continue;
    editor = tried;
    keys.push_back(key);
  }
  return keys;
}

struct ScreenCase {
  const char* name;
  int columns;
  std::string prompt;
  std::size_t longest;  // of the answer
  bool everyKey;        // the answer fits the row: check after every key, not only at the end
  unsigned seed;
};

void PrintTo(const ScreenCase& c, std::ostream* out) { *out << c.name; }

class DumbEchoOnTheScreen : public testing::TestWithParam<ScreenCase> {};

TEST_P(DumbEchoOnTheScreen, ShowsTheAnswerAsAccepted) {
  const ScreenCase& c = GetParam();
  const std::vector<Key> keys = RandomKeys(c.seed, 1500, c.longest);
  StringSink sink;
  Screen screen(sink, kDumb);
  FixedLayout layout({kRows + 1, c.columns});
  screen.AttachLayout(&layout);
  e2e::ScreenModel terminal(kRows, c.columns);
  AnswerEditor oracle;  // the answer as it will be accepted
  std::string written;
  const auto take = [&] {
    written += sink.text;
    terminal.Feed(OnTheWire(sink.text));
    sink.text.clear();
  };
  const auto look = [&](std::size_t taken) {
    oracle.Apply(keys[taken - 1]);
    take();
    if (!c.everyKey) return;
    SCOPED_TRACE("after key " + std::to_string(taken));
    const std::u32string shown = Widen(c.prompt) + oracle.Text();
    // On one row the cursor stays on the answer's last row.
    ExpectRows(terminal, terminal.CursorRow(), shown, c.columns);
    e2e::ScreenModel whole(kRows, c.columns);
    whole.Feed(PlainLines(shown));
    e2e::ScreenModel editPoint(kRows, c.columns);
    editPoint.Feed(PlainLines(shown.substr(0, c.prompt.size() + oracle.Position())));
    const auto [row, column] = NextCell(editPoint);
    const int top = terminal.CursorRow() - whole.CursorRow();
    EXPECT_EQ(NextCell(terminal), std::make_pair(row + top, column));
  };
  ScriptedKeyboard keyboard(keys, false, look);
  const std::string answer = ReadAnswerLine(screen, keyboard, c.prompt);
  take();
  EXPECT_EQ(answer, oracle.TextUtf8());
  EXPECT_EQ(written.find('\x1b'), std::string::npos);
  // After the line end the rows above the cursor show the accepted answer.
  ExpectRows(terminal, terminal.CursorRow() - 1, Widen(c.prompt) + oracle.Text(), c.columns);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DumbEchoOnTheScreen,
    testing::Values(ScreenCase{"OneRowAt80", 80, kNmaxPrompt, 48, true, 1},
                    ScreenCase{"OneRowAt40", 40, kNmaxPrompt, 8, true, 2},
                    // The prompt runs onto a second row of the terminal.
                    ScreenCase{"SecondRowAt30", 30, kNmaxPrompt, 28, true, 3},
                    ScreenCase{"OneRowAt132", 132, kNamePrompt, 40, true, 4},
                    ScreenCase{"LongAt80", 80, kNamePrompt, 255, false, 5},
                    ScreenCase{"LongAt40", 40, kNamePrompt, 255, false, 6}),
    [](const testing::TestParamInfo<ScreenCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace nebula
