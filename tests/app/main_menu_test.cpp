/*
 * Drives the main menu with scripted answers and compares the parameters it hands to its render
 * callback. Renders feeds the lines through a scripted keyboard, where a key wait uses up a line
 * too, and collects one RenderParams per render. Each list must therefore follow the menu's order
 * of questions: a choice, then for a render the name, size, zoom, Nmax, StepFact and scale.
 */
#include "app/main_menu.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/keyboard_input.h"
#include "console/places.h"
#include "console/program_end.h"
#include "console/screen.h"

namespace nebula {
namespace {

// Answer lines from a list; when it runs out the input has ended.
class ScriptedLines : public KeyboardInput {
 public:
  explicit ScriptedLines(std::vector<std::string> lines) : lines_(lines.begin(), lines.end()) {}
  bool Interactive() const override { return false; }
  Key WaitKey() override { return *PollKey(); }
  std::optional<Key> PollKey() override {
    // Relies on EndProgram not returning: pop_front on an empty deque is undefined.
    if (lines_.empty()) EndProgram();
    lines_.pop_front();
    return Key::Char('\n');
  }
  std::string ReadLine() override {
    if (lines_.empty()) RaiseRuntimeError(ErrorCode::InputPastEndOfFile, places::kAnswerInput);
    std::string line = lines_.front();
    lines_.pop_front();
    return line;
  }
  void DiscardWaiting() override {}

 private:
  std::deque<std::string> lines_;
};

// Runs the menu over `lines` and returns the parameters of every render.
std::vector<RenderParams> Renders(std::vector<std::string> lines) {
  StringSink sink;
  Screen screen(sink, ScreenStyle{});
  ScriptedLines keyboard(std::move(lines));
  Console console(screen, keyboard);
  std::vector<RenderParams> renders;
  try {
    MainMenu(console, [&](const RenderParams& params, Console&) { renders.push_back(params); });
  } catch (const ProgramEnd& end) {
    // A menu that simply returns passes too; a RuntimeError that gets this far, as when the
    // answers run out, is not caught and fails the test.
    EXPECT_EQ(end.status, 0);
  }
  return renders;
}

RenderParams Expected(float Nmax, float StepFact, std::string name, std::int16_t size, float zoom,
                      float scale, float mode) {
  return RenderParams{Nmax, StepFact, std::move(name), size, zoom, scale, mode};
}

TEST(MainMenu, EmptyAnswersGiveTheDefaultsOfEachKind) {
  const std::vector<std::string> empty(6, "");
  std::vector<std::string> lines{"1"};
  lines.insert(lines.end(), empty.begin(), empty.end());
  lines.push_back("2.0");
  lines.insert(lines.end(), empty.begin(), empty.end());
  lines.push_back("0");
  const auto renders = Renders(lines);
  ASSERT_EQ(renders.size(), 2u);
  EXPECT_EQ(renders[0], Expected(10000, 10, "bdb000", 1024, 1.5f, 2, 1));
  EXPECT_EQ(renders[1], Expected(1000, 200, "mcloud00", 1024, 1.5f, 2, 0));
}

// In the second render "0.4" as the size and "1e-50" as Nmax both become zero once stored in their
// types, so they give 1024 and 10000, while negative answers are kept as they are.
TEST(MainMenu, OnlyZeroAndEmptyTakeTheDefault) {
  const auto renders =
      Renders({"1.0", "  my pic  ", "2048", "-1", "1000.5", "-10", "-2", "1", "   ", "0.4",
               "-0", "1e-50", "0", "0.0", "2", "x", "-5", "0", "0", "0", "0", ""});
  ASSERT_EQ(renders.size(), 3u);
  EXPECT_EQ(renders[0], Expected(1000.5f, -10, "my pic", 2048, -1, -2, 1));
  EXPECT_EQ(renders[1], Expected(10000, 10, "bdb000", 1024, 1.5f, 2, 1));
  EXPECT_EQ(renders[2], Expected(1000, 200, "x", -5, 1.5f, 2, 0));
}

// A choice rounded to 1 or 2 would take the lines after it as its answers and run out of them.
TEST(MainMenu, OtherChoicesRenderNothing) {
  EXPECT_TRUE(Renders({"3", "-1", "1.5", "2.5", "-0"}).empty());
}

}  // namespace
}  // namespace nebula
