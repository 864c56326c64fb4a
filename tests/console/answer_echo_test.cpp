// The echo of an answer on a terminal, checked on a model of the terminal's
// screen after every key: the rows show the prompt and the answer as it will
// be accepted, laid out as the 80-column screen breaks its lines and the
// terminal wraps them at its own width, with the cursor on the edit position.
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

struct EchoCase {
  const char* name;
  int columns;  // of the terminal
  std::string prompt;
  int startRow;  // where the prompt begins
  std::vector<Key> keys;
};

void PrintTo(const EchoCase& c, std::ostream* out) {
  *out << c.name;
}

void Check(const EchoCase& c) {
  StringSink sink;
  Screen screen(sink, ScreenStyle{true, true});
  FixedLayout layout({kRows + 1, c.columns});
  screen.AttachLayout(&layout);
  e2e::ScreenModel terminal(kRows, c.columns);
  terminal.Feed(std::string(static_cast<std::size_t>(c.startRow), '\n'));
  AnswerEditor oracle;  // the answer as it will be accepted
  const auto look = [&](std::size_t taken) {
    oracle.Apply(c.keys[taken - 1]);
    terminal.Feed(OnTheWire(sink.text));
    sink.text.clear();
    SCOPED_TRACE("after key " + std::to_string(taken));
    const std::u32string shown = Widen(c.prompt) + oracle.Text();
    e2e::ScreenModel expected(kRows, c.columns);
    expected.Feed(PlainLines(shown));
    const int top = c.startRow - terminal.Scrolls();
    for (int row = top; row < kRows; ++row) {
      const int own = row - top;
      ASSERT_EQ(terminal.Row(row), own <= expected.CursorRow() ? expected.Row(own) : "")
          << "row " << row;
    }
    const std::u32string before = Widen(c.prompt) + oracle.Text().substr(0, oracle.Position());
    e2e::ScreenModel editPoint(kRows, c.columns);
    editPoint.Feed(PlainLines(before));
    auto [row, column] = NextCell(editPoint);
    const auto cursor = NextCell(terminal);
    // At the end of a full line of the screen the next character starts the
    // next row; the cursor may stand either after the line or there.
    const bool lineFull = !before.empty() && before.size() % Screen::kLineWidth == 0;
    if (lineFull && cursor != std::make_pair(row + top, column)) {
      row = editPoint.CursorRow() + 1;
      column = 0;
    }
    EXPECT_EQ(cursor, std::make_pair(row + top, column));
  };
  ScriptedKeyboard keyboard(c.keys, false, look);
  screen.WriteChars("");
  const std::string answer = ReadAnswerLine(screen, keyboard, c.prompt);
  EXPECT_EQ(answer, oracle.TextUtf8());
}

// A long mix of every editing key, the same for every run.
std::vector<Key> RandomKeys(unsigned seed, std::size_t count) {
  std::mt19937 random(seed);
  const Key editing[] = {kLeft,
                         kRight,
                         kBackspace,
                         Key::Extended(scan::kHome),
                         Key::Extended(scan::kEnd),
                         Key::Extended(scan::kDelete),
                         Key::Extended(scan::kInsert)};
  std::vector<Key> keys;
  while (keys.size() < count) {
    const auto pick = random() % 100;
    if (pick < 55) {
      keys.push_back(Key::Char(static_cast<char32_t>('a' + random() % 26)));
    } else if (pick < 99) {
      keys.push_back(editing[random() % std::size(editing)]);
    } else {
      keys.push_back(kEscape);
    }
  }
  return keys;
}

class AnswerEchoOnTheScreen : public testing::TestWithParam<EchoCase> {};

TEST_P(AnswerEchoOnTheScreen, ShowsTheAnswerAsAcceptedAfterEveryKey) {
  Check(GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AnswerEchoOnTheScreen,
    testing::Values(
        // Back over column 80 and on: the second row is drawn where it is.
        EchoCase{"LeftLeftY", 80, kNamePrompt, 2,
                 Chars(std::string(41, 'x')) + std::vector<Key>{kLeft, kLeft} + Chars("Y")},
        EchoCase{"LeftBackspaceEscape", 80, kNamePrompt, 2,
                 Chars(std::string(41, 'x')) + std::vector<Key>{kLeft, kBackspace, kEscape}},
        // A terminal narrower than the screen model: its own wrap counts too.
        EchoCase{"HeaAt40Columns", 40, kNamePrompt, 0, Chars("hea")},
        EchoCase{"LeftLeftYAt40Columns", 40, kNamePrompt, 0,
                 Chars(std::string(41, 'x')) + std::vector<Key>{kLeft, kLeft} + Chars("Y")},
        // Full answers near the bottom, so the screen scrolls under them.
        EchoCase{"FullAnswerAt80", 80, kNmaxPrompt, kRows - 2,
                 Chars(std::string(255, 'n')) + std::vector<Key>(200, kLeft) + Chars("ab")},
        EchoCase{"RandomAt80", 80, kNamePrompt, kRows - 3, RandomKeys(1, 1500)},
        EchoCase{"RandomAt40", 40, kNamePrompt, 5, RandomKeys(2, 1500)},
        EchoCase{"RandomAt30", 30, kNmaxPrompt, kRows - 1, RandomKeys(3, 1500)},
        EchoCase{"RandomAt132", 132, kNmaxPrompt, 3, RandomKeys(4, 1500)}),
    [](const testing::TestParamInfo<EchoCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace nebula
